#include "format/template_scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The text of units, a unit from 0x80 up as \uXXXX.
template <class Unit>
std::string Shown(const Unit* from, const Unit* to) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (; from < to; ++from) {
    const auto code = static_cast<std::uint32_t>(*from);
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else {
      text += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kHex[(code >> shift) & 0xF]);
    }
  }
  return text;
}

// A directive's marks in a fixed order: flags, width, precision, size marks,
// conversion letter and text kind.
std::string Marks(const FormatDirective& d) {
  std::string marks;
  if (d.left_justify) marks += '-';
  if (d.zero_pad) marks += '0';
  if (d.plus_sign) marks += '+';
  if (d.space_sign) marks += '_';
  if (d.alternate_form) marks += '#';
  marks += " w" + std::to_string(d.width) + " p" + std::to_string(d.precision) + " ";
  if (d.short_size) marks += 'h';
  if (d.long_size) marks += 'l';
  if (d.long_long_size) marks += "ll";
  if (d.wide_size) marks += 'w';
  if (d.size_64) marks += "I64";
  marks += static_cast<char>(d.conversion);
  marks += d.text_kind == TextKind::Wide ? " wide" : " narrow";
  return marks;
}

// Notes each piece the scanner hands over as "L(text)" or "D(text: marks)",
// and stops the scan with `refusal` at piece number `refuse_at` (from 0).
template <class Unit>
struct PieceLog {
  std::vector<std::string> pieces;
  int refuse_at = -1;
  FormatError refusal = FormatError::SinkRefused;

  FormatError Literal(const Unit* from, const Unit* to) {
    return Note("L(" + Shown(from, to) + ")");
  }
  FormatError Directive(const ParsedDirective<Unit>& parsed) {
    return Note("D(" + Shown(parsed.begin, parsed.end) + ": " + Marks(parsed.directive) + ")");
  }

 private:
  FormatError Note(const std::string& piece) {
    pieces.push_back(piece);
    return static_cast<int>(pieces.size()) - 1 == refuse_at ? refusal : FormatError::None;
  }
};

std::string Joined(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) joined += (joined.empty() ? "" : " ") + piece;
  return joined;
}

// What a scan handed over and where it stopped: "stop N: [first..last]
// written [first..written_end)", or "end" when it read the whole template.
template <class Unit>
std::string Scanned(const std::basic_string<Unit>& units, PercentBounds bounds = {},
                    int refuse_at = -1) {
  PieceLog<Unit> log;
  log.refuse_at = refuse_at;
  const ScanStop<Unit> stop = ScanTemplate(units.data(), units.size(), bounds, log);
  std::string result = Joined(log.pieces) + (log.pieces.empty() ? "" : " | ");
  if (stop.error == FormatError::None) return result + "end";
  return result + "stop " + std::to_string(static_cast<int>(stop.error)) + ": " +
         Shown(stop.first, stop.last + 1) + " written " + Shown(stop.first, stop.written_end);
}

std::u16string Widened(const std::string& bytes) {
  std::u16string units;
  for (const char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
  return units;
}

struct ScanCase {
  const char* name;
  std::string template_text;
  std::string scanned;
};

// The grammar as pieces, in one-byte units and again in 16-bit units, which
// read the same.
TEST(TemplateScannerTest, HandsLiteralRunsAndDirectives) {
  const ScanCase cases[] = {
      {"Empty", "", "end"},
      {"LiteralOnly", "plain\n", "L(plain\n) | end"},
      {"OneDirective", "name=%ls;\n", "L(name=) D(%ls:  w0 p-1 ls wide) L(;\n) | end"},
      {"EveryFlag", "%#+ -010.5hS", "D(%#+ -010.5hS: -0+_# w10 p5 hS narrow) | end"},
      {"DotAlone", "%.S", "D(%.S:  w0 p0 S wide) | end"},
      {"DigitsWrap", "%4294967299s", "D(%4294967299s:  w3 p-1 s narrow) | end"},
      {"SizeLetters", "%hls%llx", "D(%hls:  w0 p-1 hls wide) D(%llx:  w0 p-1 llx narrow) | end"},
      {"SizeI64", "%I64d", "D(%I64d:  w0 p-1 I64d narrow) | end"},
      {"SizeI32", "%I32x", "D(%I32x:  w0 p-1 x narrow) | end"},
      {"SizeIBeforeLetter", "%Iu", "D(%Iu:  w0 p-1 I64u narrow) | end"},
      // A unit that cannot go on drops the directive and starts a literal run.
      {"PercentPercent", "100%%", "L(100) L(%) | end"},
      {"PercentAfterWidth", "%5%x", "L(%x) | end"},
      {"OtherByte", "%-5q!", "L(q!) | end"},
      {"ITakenAsText", "%I%S", "L(I) D(%S:  w0 p-1 S wide) | end"},
      {"ISixAsText", "%I6S", "L(I6S) | end"},
      {"TrailingPercent", "ab%", "L(ab) | end"},
      {"UnfinishedDirective", "ab%-5.2l", "L(ab) | end"},
      {"AfterConversion", "%S%y", "D(%S:  w0 p-1 S wide) L(y) | end"},
      // A `*` ends the scan; the directive as written runs on over every
      // unit that can belong to one, up to its conversion letter.
      {"StarWidth", "a%-*Sb", "L(a) | stop 2: %-* written %-*S"},
      {"StarPrecision", "%5.*ls", "stop 3: %5.* written %5.*ls"},
      {"StarThenStar", "%**S", "stop 2: %* written %**S"},
      {"StarThenSizeAndFlags", "%*-5.3I64d;", "stop 2: %* written %*-5.3I64d"},
      {"StarThenPercent", "%*5%S", "stop 2: %* written %*5"},
      {"StarThenOther", "%*\n", "stop 2: %* written %*"},
      {"StarAtTheEnd", "x%.*", "L(x) | stop 3: %.* written %.*"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scanned(c.template_text), c.scanned);
    EXPECT_EQ(Scanned(Widened(c.template_text)), c.scanned) << "in 16-bit units";
  }
}

// A 16-bit unit from 0x80 up is literal text, even where its low byte is
// `%` or another unit of a directive.
TEST(TemplateScannerTest, WideUnitsAboveAsciiAreLiteral) {
  struct WideCase {
    const char* name;
    std::u16string template_text;
    std::string scanned;
  };
  const WideCase cases[] = {
      {"LowBytePercent", u"a\u0125S", "L(a\\u0125S) | end"},
      {"AfterPercent", u"%\u0173x", "L(\\u0173x) | end"},
      {"LowByteStar", u"%-\u012AS", "L(\\u012AS) | end"},
      {"LowByteSizeLetter", u"%\u0149\u0136\u0134S", "L(\\u0149\\u0136\\u0134S) | end"},
      {"InsideAField", u"[%-3\u0100ls]", "L([) L(\\u0100ls]) | end"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scanned(c.template_text), c.scanned);
  }
}

// The visitor's refusal ends the scan as the stop's cause: at a literal run
// its first unit, at a directive the directive.
TEST(TemplateScannerTest, VisitorRefusalStopsWhereItWasHanded) {
  struct RefusalCase {
    int refuse_at;
    std::string scanned;
  };
  const RefusalCase cases[] = {
      {0, "L(ab) | stop 8: a written a"},
      {1, "L(ab) D(%-2S: - w2 p-1 S wide) | stop 8: %-2S written %-2S"},
      {2, "L(ab) D(%-2S: - w2 p-1 S wide) L(%cd) | stop 8: % written %"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.refuse_at);
    EXPECT_EQ(Scanned(std::string("ab%-2S%%cd"), {}, c.refuse_at), c.scanned);
  }
}

// The bounds are taken at their word: a `%` outside them is literal text,
// whatever the unit.
TEST(TemplateScannerTest, PercentOutsideTheBoundsIsLiteral) {
  struct BoundsCase {
    PercentBounds bounds;
    std::string scanned;
  };
  const BoundsCase cases[] = {
      {{0, 7}, "L(a) D(%S:  w0 p-1 S wide) L(b) D(%S:  w0 p-1 S wide) L(c) | end"},
      {{4, 7}, "L(a%Sb) D(%S:  w0 p-1 S wide) L(c) | end"},
      {{1, 2}, "L(a) D(%S:  w0 p-1 S wide) L(b%Sc) | end"},
      {{2, 4}, "L(a%Sb%Sc) | end"},
      {{100, 200}, "L(a%Sb%Sc) | end"},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bounds " << c.bounds.from << " to " << c.bounds.to);
    EXPECT_EQ(Scanned(std::string("a%Sb%Sc"), c.bounds), c.scanned);
    EXPECT_EQ(Scanned(std::u16string(u"a%Sb%Sc"), c.bounds), c.scanned) << "in 16-bit units";
  }
}

// Notes only the sizes of the literal runs, for templates too long to show.
template <class Unit>
struct RunSizes {
  std::vector<std::ptrdiff_t> sizes;
  FormatError Literal(const Unit* from, const Unit* to) {
    sizes.push_back(to - from);
    return FormatError::None;
  }
  FormatError Directive(const ParsedDirective<Unit>&) {
    sizes.push_back(-1);
    return FormatError::None;
  }
};

// A run longer than the search window goes in windows, the first counted
// from the unit after the run's first; one that ends just before a `%`
// leaves the next empty.
TEST(TemplateScannerTest, LongRunsGoInWindows) {
  constexpr std::ptrdiff_t kWindow = kLiteralWindow;
  struct WindowCase {
    std::ptrdiff_t directive_at;
    std::vector<std::ptrdiff_t> sizes;  // -1: the directive
  };
  const WindowCase cases[] = {
      {kWindow, {kWindow, -1, 3}},
      {kWindow + 1, {kWindow + 1, 0, -1, 3}},
      {kWindow + 2, {kWindow + 1, 1, -1, 3}},
      {2 * kWindow + 1, {kWindow + 1, kWindow, 0, -1, 3}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.directive_at);
    const std::string text = std::string(static_cast<std::size_t>(c.directive_at), 'x') + "%Sabc";
    RunSizes<std::uint8_t> bytes;
    const auto* units = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(ScanTemplate(units, text.size(), {}, bytes).error, FormatError::None);
    EXPECT_EQ(bytes.sizes, c.sizes);
    const std::u16string wide = Widened(text);
    RunSizes<char16_t> wide_units;
    EXPECT_EQ(ScanTemplate(wide.data(), wide.size(), {}, wide_units).error, FormatError::None);
    EXPECT_EQ(wide_units.sizes, c.sizes) << "in 16-bit units";
  }
}

}  // namespace
