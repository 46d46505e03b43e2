/*
 * Tests FormatTemplate and FormatTemplateSpan, mostly through tables of Case rows. Each row goes
 * through several sinks: one that collects, the bytewise one, the counting one and the size-only
 * dry run. Each row is also run as a span and with percent bounds and kept places, and every way
 * must give the same count and the same bytes. Standalone tests cover the stop report, sink
 * refusal, the signed 32-bit count limit, long values and literal runs that cross the scratch and
 * the search window, and the counting sink's own tallies. Templates and values are copied into
 * exact-size heap blocks, so a read past their end lands outside the allocation.
 */
#include "format/format_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "format/counting_sink.h"
#include "tests/support/test_sinks.h"

namespace {

// The largest count a call can return; the overflow tests fill the output to exactly this and then
// try one byte more.
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// Filled means the call returns the size of `expected`; Stopped means it returns -1, and
// `expected` then holds only the prefix handed over before the stop.
enum class Outcome { Filled, Stopped };

// One table row; `encoding` is set only by the UTF-8 rows, and every other row runs under Latin1.
struct Case {
  std::string template_text;
  std::u16string value;
  std::string expected;  // every byte handed to the sink
  Outcome outcome = Outcome::Filled;
  WideEncoding encoding = WideEncoding::Latin1;
};

// Failures are compared through this so that gtest prints readable text. A byte outside 0x20 to
// 0x7E becomes \xHH, so a line feed prints as \x0A. A backslash is escaped too, so a literal
// backslash in the bytes cannot pass for the start of an escape.
std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(c);
    } else {
      text += "\\x";
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 0x0F]);
    }
  }
  return text;
}

std::string EscapedUnits(const std::u16string& units) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char16_t unit : units) {
    if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
      text.push_back(static_cast<char>(unit));
    } else {
      text += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) {
        text.push_back(kHex[(unit >> shift) & 0x0F]);
      }
    }
  }
  return text;
}

// gtest finds this by argument-dependent lookup to name a failing row, since Case lives in the
// same namespace. Nothing calls it directly, hence [[maybe_unused]].
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* out) {
  *out << "template \"" << Escaped(c.template_text) << "\" value u\"" << EscapedUnits(c.value)
       << "\"" << (c.encoding == WideEncoding::Utf8 ? " in UTF-8" : "");
}

// Exact-size heap copies, so that the sanitizers catch a read past either
// terminator.
std::unique_ptr<std::uint8_t[]> TemplateCopy(const std::string& text) {
  // One unit more than the text, for the zero that FormatTemplate's strlen stops at.
  auto copy = std::make_unique<std::uint8_t[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), copy.get());
  copy[text.size()] = 0;
  return copy;
}

// The value is passed as a bare pointer, so its terminating zero unit is the only end the
// formatter sees.
std::unique_ptr<char16_t[]> ValueCopy(const std::u16string& units) {
  auto copy = std::make_unique<char16_t[]>(units.size() + 1);
  std::copy(units.begin(), units.end(), copy.get());
  copy[units.size()] = 0;
  return copy;
}

// Both copies live until the call returns, so every read the formatter makes stays within blocks
// of exactly the row's size. No FormatStop is asked for here.
template <class Sink>
std::int32_t Format(Sink& sink, const std::string& template_text, const std::u16string& value,
                    WideEncoding encoding = WideEncoding::Latin1) {
  const auto template_bytes = TemplateCopy(template_text);
  const auto value_units = ValueCopy(value);
  return FormatTemplate(sink, template_bytes.get(), value_units.get(), nullptr, encoding);
}

// For example, {"100%%", "100%"} expects 4, and {"x%*S", ..., "x", kStopped} expects -1.
std::int32_t ExpectedResult(const Case& c) {
  return c.outcome == Outcome::Filled ? static_cast<std::int32_t>(c.expected.size()) : -1;
}

// Every TEST_P below runs once for each row of each INSTANTIATE_TEST_SUITE_P table.
class FormatTemplateTable : public testing::TestWithParam<Case> {};

TEST_P(FormatTemplateTable, HandsTheExpectedBytesAndCount) {
  const Case& c = GetParam();
  CollectingSink sink;
  // The baseline: a count and bytes that every other sink and entry point below must match.
  EXPECT_EQ(Format(sink, c.template_text, c.value, c.encoding), ExpectedResult(c));
  EXPECT_EQ(Escaped(sink.bytes), Escaped(c.expected));
}

TEST_P(FormatTemplateTable, BlockPathsMatchBytewiseOutput) {
  const Case& c = GetParam();
  BytewiseSink sink;
  // The same row must reach BytewiseSink's `collected` store with the same bytes and count as it
  // reaches CollectingSink.
  EXPECT_EQ(Format(sink, c.template_text, c.value, c.encoding), ExpectedResult(c));
  EXPECT_EQ(Escaped(sink.collected.bytes), Escaped(c.expected));
}

// Stopped rows are checked too: CountingSink must have counted exactly the prefix in `expected`,
// line feeds included.
TEST_P(FormatTemplateTable, CountingSinkAgreesWithCollectedBytes) {
  const Case& c = GetParam();
  CountingSink sink;
  EXPECT_EQ(Format(sink, c.template_text, c.value, c.encoding), ExpectedResult(c));
  EXPECT_EQ(sink.bytes, static_cast<std::int64_t>(c.expected.size()));
  EXPECT_EQ(sink.line_feeds, std::count(c.expected.begin(), c.expected.end(), '\n'));
}

// Told the template's own LFs, the dry run counts only the value's, and the
// two add up to the output's.
TEST_P(FormatTemplateTable, OutputSizeSinkCountsTheLineFeedsTheTemplateLacks) {
  const Case& c = GetParam();
  // On a stopped row the sum below does not hold, because the template's line feeds past the stop
  // never reach the output.
  if (c.outcome != Outcome::Filled) return;
  OutputSizeSink sink;
  EXPECT_EQ(Format(sink, c.template_text, c.value, c.encoding), ExpectedResult(c));
  EXPECT_EQ(sink.bytes, static_cast<std::int64_t>(c.expected.size()));
  // For example, the template "50%\nnext\n" holds 2 LFs and its output "50\nnext\n" holds 2, so
  // the sink must report 0. With "[%S]" and the value "a\nb\n" the template holds none, so the
  // sink must report 2.
  const auto template_line_feeds = std::count(c.template_text.begin(), c.template_text.end(), '\n');
  EXPECT_EQ(template_line_feeds + sink.line_feeds,
            std::count(c.expected.begin(), c.expected.end(), '\n'));
}

// The template handed with its length and no zero byte behind it, in a
// block of exactly that size, so that the sanitizers catch a read past it.
TEST_P(FormatTemplateTable, SpanEndsWhereTheZeroByteWould) {
  const Case& c = GetParam();
  const std::size_t size = c.template_text.size();
  // No room for a terminator: a scan that looked for a zero byte instead of stopping at `size`
  // would read past the block.
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  std::copy(c.template_text.begin(), c.template_text.end(), bytes.get());
  const auto value_units = ValueCopy(c.value);
  CollectingSink sink;
  EXPECT_EQ(FormatTemplateSpan(sink, bytes.get(), size, value_units.get(), nullptr, {}, c.encoding),
            ExpectedResult(c));
  EXPECT_EQ(Escaped(sink.bytes), Escaped(c.expected));
}

// Told where the `%` bytes lie, exactly or with room to spare on either side
// (as the read's notes give it), the formatter hands over the same bytes and
// stops the same way, to a sink that collects and to the dry run's.
TEST_P(FormatTemplateTable, PercentBoundsChangeNothing) {
  const Case& c = GetParam();
  const std::string& text = c.template_text;
  const std::size_t size = text.size();
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  std::copy(text.begin(), text.end(), bytes.get());
  const auto value_units = ValueCopy(c.value);
  CollectingSink plain;
  FormatStop plain_stop;
  const std::int32_t result =
      FormatTemplateSpan(plain, bytes.get(), size, value_units.get(), &plain_stop, {}, c.encoding);
  // For "a%Sb%%c": first is 1 and the last `%` is at 5, so past is 6. With no `%` at all, both
  // become 0, which gives the empty bounds [0, 0).
  const std::size_t first = text.find('%');
  const std::size_t past = first == std::string::npos ? 0 : text.rfind('%') + 1;
  const std::size_t exact_from = first == std::string::npos ? 0 : first;
  // Slack of 0, 1 and 32 units on either side must change neither the count, the bytes nor any
  // field of the stop.
  for (const std::size_t slack : {std::size_t{0}, std::size_t{1}, std::size_t{32}}) {
    // Subtracting the slack is clamped at 0, so a `%` near the start does not make the unsigned
    // subtraction wrap.
    const PercentBounds bounds{exact_from > slack ? exact_from - slack : 0, past + slack};
    SCOPED_TRACE(testing::Message() << "bounds " << bounds.from << " to " << bounds.to);
    CollectingSink sink;
    FormatStop stop;
    EXPECT_EQ(
        FormatTemplateSpan(sink, bytes.get(), size, value_units.get(), &stop, bounds, c.encoding),
        result);
    EXPECT_EQ(Escaped(sink.bytes), Escaped(plain.bytes));
    EXPECT_EQ(stop.error, plain_stop.error);
    EXPECT_EQ(stop.directive_at, plain_stop.directive_at);
    EXPECT_EQ(stop.directive_end, plain_stop.directive_end);
    EXPECT_EQ(stop.written_end, plain_stop.written_end);
    EXPECT_EQ(stop.character, plain_stop.character);
    OutputSizeSink sizes;
    EXPECT_EQ(FormatTemplateSpan(sizes, bytes.get(), size, value_units.get(), nullptr, bounds,
                                 c.encoding),
              result);
    // The dry run's byte count is compared only on a filled row, where `result` is a size rather
    // than -1.
    if (result >= 0) {
      EXPECT_EQ(sizes.bytes, result);
    }
  }
  // The places of the `%` bytes kept, up to the end, half-way (searched for
  // past there), or none at all.
  std::vector<std::int32_t> places;
  // Offsets are gathered in ascending order, which the lower_bound below relies on.
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    places.push_back(static_cast<std::int32_t>(at));
  }
  // For "a%Sb%%c" (size 7, places {1, 4, 5}): kept_to 7 keeps all 3, kept_to 3 keeps only 1, and
  // kept_to 0 keeps none, leaving the bounds' search to find the rest.
  for (const std::size_t kept_to : {size, size / 2, std::size_t{0}}) {
    SCOPED_TRACE(testing::Message() << "places kept up to " << kept_to);
    // Counts the places below kept_to: each kept place must lie below where the kept list reaches.
    const auto kept = static_cast<std::size_t>(
        std::lower_bound(places.begin(), places.end(), static_cast<std::int32_t>(kept_to)) -
        places.begin());
    // Exact bounds, followed by the place list, how many of its entries are kept, and the offset
    // up to which that kept list is taken as complete.
    const PercentBounds bounds{exact_from, past, places.data(), kept, kept_to};
    CollectingSink sink;
    FormatStop stop;
    EXPECT_EQ(
        FormatTemplateSpan(sink, bytes.get(), size, value_units.get(), &stop, bounds, c.encoding),
        result);
    EXPECT_EQ(Escaped(sink.bytes), Escaped(plain.bytes));
    EXPECT_EQ(stop.error, plain_stop.error);
    EXPECT_EQ(stop.directive_at, plain_stop.directive_at);
    EXPECT_EQ(stop.written_end, plain_stop.written_end);
  }
}

// Kept places are taken at their word below where they reach: a `%` that
// is not among them is literal text there; past it, the bounds' search
// finds them. Across the formatter's windows over a long literal run too.
TEST(FormatTemplateTest, KeptPercentPlacesAreTakenAtTheirWord) {
  // Places 1, 4 and 5 are the three `%` bytes; only one `%S` can be filled, so each case keeps the
  // second conversion from being reached.
  const std::string text = "a%Sb%%c";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t all[] = {1, 4, 5};
  const std::int32_t last_two[] = {4, 5};
  struct PlacesCase {
    const char* name;
    PercentBounds bounds;
    std::string expected;
  };
  const PlacesCase cases[] = {
      {"AllKept", {0, 7, all, 3, 7}, "avb%c"},
      {"LastTwoKeptOnly", {0, 7, last_two, 2, 7}, "a%Sb%c"},
      {"NoneKeptBelowThree", {0, 7, all, 0, 3}, "a%Sb%c"},
      {"FirstKeptTheRestSearched", {0, 7, all, 1, 3}, "avb%c"},
      {"NoneKeptAtAll", {0, 7, all, 0, 7}, "a%Sb%%c"},
  };
  for (const PlacesCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectingSink sink;
    // The count is not checked here; the bytes alone show which `%` bytes were taken as
    // directives.
    FormatTemplateSpan(sink, bytes, text.size(), u"v", nullptr, c.bounds);
    EXPECT_EQ(sink.bytes, c.expected);
  }
  const auto window = static_cast<std::size_t>(kLiteralWindow);
  for (const std::size_t at : {window - 1, window, window + 1, 2 * window + 1}) {
    // A long run of x, then the directive at `at`, then window + 3 y's, so the literal run after
    // it spans more than one window, and a trailing "%%".
    const std::string long_text = std::string(at, 'x') + "%S" + std::string(window + 3, 'y') + "%%";
    const auto* long_bytes = reinterpret_cast<const std::uint8_t*>(long_text.data());
    const std::int32_t kept_places[] = {static_cast<std::int32_t>(at),
                                        static_cast<std::int32_t>(long_text.size() - 2),
                                        static_cast<std::int32_t>(long_text.size() - 1)};
    for (const std::size_t kept : {std::size_t{1}, std::size_t{3}}) {
      // With 1 kept place reaching at + 1, the trailing "%%" is found by search; with all 3 kept
      // it is taken from the list. The output must be the same either way.
      const PercentBounds bounds{0, long_text.size(), kept_places, kept,
                                 kept == 3 ? long_text.size() : at + 1};
      CollectingSink sink;
      FormatTemplateSpan(sink, long_bytes, long_text.size(), u"abc", nullptr, bounds);
      // EXPECT_TRUE on ==, so that a failure prints the short message rather than two strings
      // thousands of bytes long.
      EXPECT_TRUE(sink.bytes == std::string(at, 'x') + "abc" + std::string(window + 3, 'y') + "%")
          << "directive at " << at << ", " << kept << " kept";
    }
  }
}

// A value of ASCII alone comes out the same whichever way wide directives
// write it: every case of every table, again in UTF-8.
TEST_P(FormatTemplateTable, AsciiValuesAreTheSameInUtf8) {
  const Case& c = GetParam();
  if (c.encoding != WideEncoding::Latin1 ||
      std::any_of(c.value.begin(), c.value.end(), [](char16_t unit) { return unit > 0x7F; })) {
    return;
  }
  CollectingSink sink;
  EXPECT_EQ(Format(sink, c.template_text, c.value, WideEncoding::Utf8), ExpectedResult(c));
  EXPECT_EQ(Escaped(sink.bytes), Escaped(c.expected));
}

// Shorthand for the table rows that stop.
constexpr Outcome kStopped = Outcome::Stopped;

// Outside a conversion, the byte that ends a directive is written from there on and everything
// before it is dropped: "%y" gives "y", "%-5q" gives "q", "%.-5S" gives "-5S". A directive cut off
// by the end of the template writes nothing ("50%" gives "50"). A `*` after width digits ("%5*S")
// ends the directive like any other byte, while a `*` as the width itself is refused (see the
// refusals below).
const Case kGrammarCases[] = {
    {"", u"abc", ""},
    {"%", u"abc", ""},
    {"plain text, no directive\n", u"abc", "plain text, no directive\n"},
    {"100%%", u"abc", "100%"},
    {"%%S", u"abc", "%S"},
    {"%%%S", u"abc", "%abc"},
    {"50%", u"abc", "50"},
    {"50%\nnext\n", u"abc", "50\nnext\n"},
    {"x%-5", u"abc", "x"},
    {"x%.3l", u"abc", "x"},
    {"x%05.", u"abc", "x"},
    {"x%I64", u"abc", "x"},
    {"x%I32", u"abc", "x"},
    {"x%I", u"abc", "xI"},
    {"x%I6", u"abc", "xI6"},
    {"x%I3y", u"abc", "xI3y"},
    {"%5%", u"abc", "%"},
    {"%-%", u"abc", "%"},
    {"%.%", u"abc", "%"},
    {"%h%S", u"abc", "%S"},
    {"%y", u"abc", "y"},
    {"%-5q", u"abc", "q"},
    {"%1$S", u"abc", "$S"},
    {"%5*S", u"abc", "*S"},
    {"%.-5S", u"abc", "-5S"},
    {"%5.3.2S", u"abc", ".2S"},
    {"%.3 S", u"abc", " S"},
    {"%l-S", u"abc", "-S"},
    {"%h0S", u"abc", "0S"},
    {"%Is", u"abc", "Is"},
    {"%I%S", u"abc", "Iabc"},
    {"%I6S", u"abc", "I6S"},
    {"%I-5S", u"abc", "I-5S"},
    {"%zS and %yS", u"abc", "zS and yS"},
    {"%\x01S", u"abc", "\x01S"},
    {"\x80\xFF%S\xFE", u"abc",
     "\x80\xFF"
     "abc\xFE"},
    {"a%\x80z%\xFF", u"abc", "a\x80z\xFF"},
    {"%S after", u"abc", "abc after"},
    {"%Sd", u"abc", "abcd"},
    {"%S%%", u"abc", "abc%"},
    {"%S%", u"abc", "abc"},
    {"%S%y", u"abc", "abcy"},
    {"%S%5*", u"abc", "abc*"},
    {"%S%Is", u"abc", "abcIs"},
    {"%S%\nend\n", u"abc", "abc\nend\n"},
    {"%+S|", u"abc", "abc|"},
    {"% S|", u"abc", "abc|"},
    {"%#S|", u"abc", "abc|"},
    {"%+ #S", u"abc", "abc"},
    {"name=%ls\nend\n", u"alpha", "name=alpha\nend\n"},
};
INSTANTIATE_TEST_SUITE_P(Grammar, FormatTemplateTable, testing::ValuesIn(kGrammarCases));

// Wide kinds write the whole value. Narrow kinds (s, hS, hhS, hllS and the others giving "a") read
// the value's storage bytes up to the first zero byte. For u"abc" that storage is 0x61 0x00 ...,
// so only "a" comes out.
const Case kTextKindCases[] = {
    {"%S", u"abc", "abc"},     {"%lS", u"abc", "abc"},   {"%wS", u"abc", "abc"},
    {"%llS", u"abc", "abc"},   {"%I64S", u"abc", "abc"}, {"%I32S", u"abc", "abc"},
    {"%LS", u"abc", "abc"},    {"%FS", u"abc", "abc"},   {"%NS", u"abc", "abc"},
    {"%hlS", u"abc", "abc"},   {"%lhS", u"abc", "abc"},  {"%hwS", u"abc", "abc"},
    {"%ls", u"abc", "abc"},    {"%ws", u"abc", "abc"},   {"%hls", u"abc", "abc"},
    {"%hws", u"abc", "abc"},   {"%llls", u"abc", "abc"}, {"%lhs", u"abc", "abc"},
    {"%I64ls", u"abc", "abc"}, {"%s", u"abc", "a"},      {"%hs", u"abc", "a"},
    {"%lls", u"abc", "a"},     {"%I64s", u"abc", "a"},   {"%I32s", u"abc", "a"},
    {"%Ls", u"abc", "a"},      {"%Fs", u"abc", "a"},     {"%Ns", u"abc", "a"},
    {"%hhs", u"abc", "a"},     {"%hS", u"abc", "a"},     {"%hhS", u"abc", "a"},
    {"%hllS", u"abc", "a"},
};
INSTANTIATE_TEST_SUITE_P(TextKinds, FormatTemplateTable, testing::ValuesIn(kTextKindCases));

// The width pads on the left with spaces, `-` pads on the right, and `0` pads with zeros unless
// `-` is given; the precision cuts the text first. For "[%05.1S]": "abc" is cut to "a", then four
// zeros pad it to 5. A narrow width counts storage bytes, so "[%4s]" pads the single byte "a" with
// three spaces.
const Case kFieldCases[] = {
    {"[%6S]", u"abc", "[   abc]"},
    {"[%-6S]", u"abc", "[abc   ]"},
    {"[%06S]", u"abc", "[000abc]"},
    {"[%-06S]", u"abc", "[abc   ]"},
    {"[%0-6S]", u"abc", "[abc   ]"},
    {"[%+-0 #6S]", u"abc", "[abc   ]"},
    {"[%2S]", u"abc", "[abc]"},
    {"[%3S]", u"abc", "[abc]"},
    {"[%.2S]", u"abc", "[ab]"},
    {"[%.5S]", u"abc", "[abc]"},
    {"[%6.2S]", u"abc", "[    ab]"},
    {"[%-6.2S]", u"abc", "[ab    ]"},
    {"[%.S]", u"abc", "[]"},
    {"[%.0S]", u"abc", "[]"},
    {"[%3.0S]", u"abc", "[   ]"},
    {"[%05.1S]", u"abc", "[0000a]"},
    {"[%010S]", u"abc", "[0000000abc]"},
    {"[%S]", u"", "[]"},
    {"[%3S]", u"", "[   ]"},
    {"[%-3S]", u"", "[   ]"},
    {"[%s]", u"", "[]"},
    {"[%3s]", u"", "[   ]"},
    {"[%4s]", u"abc", "[   a]"},
    {"[%-3s]", u"abc", "[a  ]"},
    {"[%03s]", u"abc", "[00a]"},
    {"[%S]", u"50%", "[50%]"},
    {"[%S]", u"%S%d%*", "[%S%d%*]"},
    {"[%S]", u"a\nb\n", "[a\nb\n]"},
    {"%3S", u"\n", "  \n"},
};
INSTANTIATE_TEST_SUITE_P(FieldOutput, FormatTemplateTable, testing::ValuesIn(kFieldCases));

// Narrow text is the value's storage, each unit low byte first, up to the
// first zero byte.
const Case kNarrowingCases[] = {
    {"%S", u"\u00E9", "\xE9"},
    {"%s", u"\u00E9", "\xE9"},
    {"%S", u"\u0001\u007F\u0080\u00FF", "\x01\x7F\x80\xFF"},
    {"x%Sy", u"a\u20ACb", "xa", kStopped},
    {"x%.1Sy", u"a\u20ACb", "xay"},
    {"[%4S]", u"\u20AC", "[   ", kStopped},
    {"[%04S]", u"\u20AC", "[000", kStopped},
    {"[%-4S]", u"\u20AC", "[", kStopped},
    {"[%-4S]", u"ab\u0100", "[ab", kStopped},
    {"%S", u"\u00FF\u0100", "\xFF", kStopped},
    {"x%S", u"\xD83D\xDE00", "x", kStopped},
    {"%s", u"\u20AC", "\xAC\x20"},
    {"[%4s]", u"\u20AC", "[  \xAC\x20]"},
    {"[%.1s]", u"\u20AC", "[\xAC]"},
    {"[%s]", u"\u0100", "[]"},
    {"[%s]", u"\u0141b",
     "[A\x01"
     "b]"},
    {"[%.2s]", u"\u0141b", "[A\x01]"},
    {"[%s]\n", u"\u0A41", "[A\n]\n"},
    {"[%s]", u"\xD83D\xDE00", "[\x3D\xD8]"},
};
INSTANTIATE_TEST_SUITE_P(Narrowing, FormatTemplateTable, testing::ValuesIn(kNarrowingCases));

// Wide directives in UTF-8: one to four bytes a character, a surrogate pair
// one character; width and precision count characters and never split one;
// narrow directives still read the storage bytes; an unpaired surrogate is
// refused before any of its field is handed over.
constexpr Outcome kFilled = Outcome::Filled;
// Shorthand for the UTF-8 rows; every row without it runs under Latin1.
constexpr WideEncoding kUtf8 = WideEncoding::Utf8;
// Width and precision count characters, not bytes: "[%5ls]" with two three-byte characters pads
// three spaces, and "[%.2ls]" keeps two four-byte pairs (8 bytes). "%c" is refused whatever the
// encoding, and "%ls%S" stops at its second conversion after the first has been written.
const Case kUtf8Cases[] = {
    {"%ls", u"abc", "abc", kFilled, kUtf8},
    {"%S", u"\u007F\u0080", "\x7F\xC2\x80", kFilled, kUtf8},
    {"%S", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF", kFilled, kUtf8},
    {"%ws", u"\u0800\u20AC\u2122", "\xE0\xA0\x80\xE2\x82\xAC\xE2\x84\xA2", kFilled, kUtf8},
    {"%lS", u"\uD7FF\uE000\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", kFilled, kUtf8},
    {"%I64S", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", kFilled, kUtf8},
    {"%S", u"\xD800\xDC00\xDBFF\xDFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", kFilled, kUtf8},
    {"%ls", u"\u0416\n\u65E5", "\xD0\x96\n\xE6\x97\xA5", kFilled, kUtf8},
    {"[%-6ls]", u"caf\u00E9", "[caf\xC3\xA9  ]", kFilled, kUtf8},
    {"[%6ls]", u"caf\u00E9", "[  caf\xC3\xA9]", kFilled, kUtf8},
    {"[%5ls]", u"\u65E5\u672C", "[   \xE6\x97\xA5\xE6\x9C\xAC]", kFilled, kUtf8},
    {"[%05ls]", u"\u00E9", "[0000\xC3\xA9]", kFilled, kUtf8},
    {"[%-3ls]", u"\xD83D\xDE00", "[\xF0\x9F\x98\x80  ]", kFilled, kUtf8},
    {"[%1ls]", u"\u65E5\u672C", "[\xE6\x97\xA5\xE6\x9C\xAC]", kFilled, kUtf8},
    {"[%.2ls]", u"\xD83D\xDE00\xD83D\xDE01\xD83D\xDE02", "[\xF0\x9F\x98\x80\xF0\x9F\x98\x81]",
     kFilled, kUtf8},
    {"[%.1S]", u"\u20ACb", "[\xE2\x82\xAC]", kFilled, kUtf8},
    {"[%4.1S]", u"\u20ACb", "[   \xE2\x82\xAC]", kFilled, kUtf8},
    {"[%.0S]", u"\u20AC", "[]", kFilled, kUtf8},
    {"[%s]", u"\u20AC", "[\xAC\x20]", kFilled, kUtf8},
    {"[%hS]", u"\u00E9", "[\xE9]", kFilled, kUtf8},
    {"[%.1s]", u"\u20AC", "[\xAC]", kFilled, kUtf8},
    {"\xC3\xA9%%%S", u"\u00E9", "\xC3\xA9%\xC3\xA9", kFilled, kUtf8},
    {"x%ls", u"a\xD800", "x", kStopped, kUtf8},
    {"x%ls",
     u"\xDC00"
     u"a",
     "x", kStopped, kUtf8},
    {"x%ls",
     u"\xD800"
     u"a",
     "x", kStopped, kUtf8},
    {"x%ls", u"\xDE00\xD83D", "x", kStopped, kUtf8},
    {"[%4ls]", u"\xD800", "[", kStopped, kUtf8},
    {"[%-4ls]", u"\xD800", "[", kStopped, kUtf8},
    {"[%.1ls]", u"\xD800", "[", kStopped, kUtf8},
    {"%ls%S", u"\u00E9", "\xC3\xA9", kStopped, kUtf8},
    {"%c", u"\u00E9", "", kStopped, kUtf8},
};
INSTANTIATE_TEST_SUITE_P(Utf8, FormatTemplateTable, testing::ValuesIn(kUtf8Cases));

// A wide directive refuses a value that holds an unpaired surrogate wherever
// its precision stops, under every setting, before any of its field is
// handed over; a narrow directive still writes the value's storage bytes up
// to the first zero byte, a surrogate's among them.
const Case kUnpairedPastThePrecisionCases[] = {
    {"[%.1ls]", u"x\xD800", "[", kStopped},
    {"[%.1ls]", u"x\xD800", "[", kStopped, kUtf8},
    {"[%.0S]", u"\xDC00", "[", kStopped},
    {"[%.0S]", u"\xDC00", "[", kStopped, kUtf8},
    {"[%-4.2ws]", u"ab\xDE00\xD83D", "[", kStopped},
    {"[%-4.2ws]", u"ab\xDE00\xD83D", "[", kStopped, kUtf8},
    {"[%.1ls]", u"\xD83D\xDE00\xDC00", "[", kStopped, kUtf8},
    {"[%.1ls]", u"a\xD83D\xDE00", "[a]"},  // a pair past the precision is a character
    {"[%.1ls]", u"a\xD83D\xDE00", "[a]", kFilled, kUtf8},
    {"[%.1s]", u"x\xD800", "[x]"},
    {"[%.1s]", u"x\xD800", "[x]", kFilled, kUtf8},
    {"[%s]", u"\xD841", "[A\xD8]"},
    {"[%hS]", u"\xD841", "[A\xD8]", kFilled, kUtf8},
};
// A wide directive checks the whole value for unpaired surrogates, not just the part within its
// precision, so "[%.1ls]" with u"x\xD800" stops after "[" under both encodings. A pair past the
// precision counts as a character and is not refused. A narrow directive writes storage bytes, so
// u"\xD841" gives 0x41 then 0xD8.
INSTANTIATE_TEST_SUITE_P(UnpairedPastThePrecision, FormatTemplateTable,
                         testing::ValuesIn(kUnpairedPastThePrecisionCases));

// A byte in each state that the tables above leave untried.
const Case kTransitionCases[] = {
    {"[%+%]", u"abc", "[%]"},     {"[%.3%]", u"abc", "[%]"},     {"[%-.2S]", u"abc", "[ab]"},
    {"[%0.2S]", u"abc", "[ab]"},  {"[%..S]", u"abc", "[.S]"},    {"[%l.S]", u"abc", "[.S]"},
    {"[%S.]", u"abc", "[abc.]"},  {"[%.5*S]", u"abc", "[*S]"},   {"[%l*S]", u"abc", "[*S]"},
    {"[%.10S]", u"abc", "[abc]"}, {"[%l5S]", u"abc", "[5S]"},    {"[%5-S]", u"abc", "[-S]"},
    {"[%-lS]", u"abc", "[abc]"},  {"[%5lS]", u"abc", "[  abc]"}, {"[%.lS]", u"abc", "[]"},
    {"[%-q]", u"abc", "[q]"},     {"[%.q]", u"abc", "[q]"},      {"[%.3q]", u"abc", "[q]"},
    {"[%hq]", u"abc", "[q]"},     {"[%\x1F]", u"abc", "[\x1F]"}, {"[%\x7F]", u"abc", "[\x7F]"},
    {"[%y]", u"abc", "[y]"},      {"[%  S]", u"abc", "[abc]"},
};
// For example, "[%..S]" ends at its second `.`, giving ".S"; "[%l5S]" ends at a digit after a
// size, giving "5S"; "[%5lS]" keeps its width; and "[%.lS]" has an empty precision, which counts
// as 0, so it writes nothing.
INSTANTIATE_TEST_SUITE_P(TransitionCells, FormatTemplateTable, testing::ValuesIn(kTransitionCases));

// Digits wrap modulo 2^32 and are read as signed 32-bit; below zero a width
// pads nothing and a precision limits nothing.
const Case kWrapCases[] = {
    {"[%4294967299S]", u"abc", "[abc]"},     // 2^32 + 3
    {"[%8589934598S]", u"abc", "[   abc]"},  // 2 * 2^32 + 6
    {"[%04294967301S]", u"abc", "[00abc]"},  // 2^32 + 5
    {"[%4294967295S]", u"abc", "[abc]"},     // -1
    {"[%-4294967295S]", u"abc", "[abc]"},    // -1
    {"[%2147483648S]", u"abc", "[abc]"},     // INT32_MIN
    {"[%.4294967297S]", u"abc", "[a]"},      // 2^32 + 1
    {"[%.4294967295S]", u"abc", "[abc]"},    // -1: no limit
    {"[%.2147483648s]", u"\u0141b",
     "[A\x01"
     "b]"},  // INT32_MIN: no limit
};
// For example, 4294967299 wraps to width 3, which "abc" already fills, so there is no padding.
// 8589934598 wraps to 6, which pads three spaces.
INSTANTIATE_TEST_SUITE_P(DigitWrap, FormatTemplateTable, testing::ValuesIn(kWrapCases));

// Any argument-taking step beyond one string conversion stops formatting
// before anything more is handed over.
const Case kRefusalCases[] = {
    {"x%*S", u"abc", "x", kStopped},     {"x%-*S", u"abc", "x", kStopped},
    {"x%0*S", u"abc", "x", kStopped},    {"x%.*S", u"abc", "x", kStopped},
    {"x%5.*S", u"abc", "x", kStopped},   {"x%*", u"abc", "x", kStopped},
    {"%S%S", u"abc", "abc", kStopped},   {"%s%S", u"abc", "a", kStopped},
    {"%S%s", u"abc", "abc", kStopped},   {"%S-%5.2S", u"abc", "abc-", kStopped},
    {"%S%*S", u"abc", "abc", kStopped},  {"%S%.*S", u"abc", "abc", kStopped},
    {"%S%d", u"abc", "abc", kStopped},   {"%S%I64d", u"abc", "abc", kStopped},
    {"[%d]", u"abc", "[", kStopped},     {"%I64d", u"abc", "", kStopped},
    {"%I32d", u"abc", "", kStopped},     {"%Id", u"abc", "", kStopped},
    {"%Ix", u"abc", "", kStopped},       {"%IX", u"abc", "", kStopped},
    {"%lld tail", u"abc", "", kStopped}, {"%hx", u"abc", "", kStopped},
    {"%ls%ls", u"\u20AC", "", kStopped}, {"%hc", u"abc", "", kStopped},
    {"%wC", u"abc", "", kStopped},       {"%#10.3f", u"abc", "", kStopped},
};
INSTANTIATE_TEST_SUITE_P(Refusals, FormatTemplateTable, testing::ValuesIn(kRefusalCases));

// Each of the 18 letters is tried twice: bare, and with flags and a width before a later "%S" that
// must never be reached. That makes 36 rows, and each stops before anything past "[" or "ab".
std::vector<Case> RefusedLetterCases() {
  std::vector<Case> cases;
  for (const char letter : std::string("ACEGXZacdefginopux")) {
    cases.push_back({std::string("[%") + letter + "]", u"abc", "[", kStopped});
    cases.push_back({std::string("ab%-5") + letter + "%S", u"abc", "ab", kStopped});
  }
  return cases;
}
INSTANTIATE_TEST_SUITE_P(RefusedLetters, FormatTemplateTable,
                         testing::ValuesIn(RefusedLetterCases()));

// Each stop names its cause and the directive as written (from its `%` to
// the byte that stopped it), so that a refusal can be shown where it is; a
// `*` stops before the rest of its directive, which the stop still covers.
TEST(FormatTemplateTest, StopsSayWhyAndWhere) {
  struct StopCase {
    const char* name;
    std::string template_text;
    std::u16string value;
    FormatError error;
    // Where a `*` stops the directive, `written` runs on to its conversion letter: "%**d x" stops
    // at "%*" but is written "%**d". In "%-*5%S" the written form ends before the next `%`, as
    // "%-*5".
    std::string directive;  // the bytes from directive_at to directive_end
    std::string written;    // the bytes from directive_at to written_end
    char32_t character = 0;
    WideEncoding encoding = WideEncoding::Latin1;
  };
  const StopCase cases[] = {
      {"StarWidth", "ab\n%-*S", u"v", FormatError::StarWidth, "%-*", "%-*S"},
      {"StarPrecision", "%5.*S", u"v", FormatError::StarPrecision, "%5.*", "%5.*S"},
      {"StarBeforeStar", "%**d x", u"v", FormatError::StarWidth, "%*", "%**d"},
      {"StarBeforePercent", "%-*5%S", u"v", FormatError::StarWidth, "%-*", "%-*5"},
      {"SecondConversion", "%S and %ls", u"v", FormatError::SecondConversion, "%ls", "%ls"},
      {"OtherConversion", "x=%d", u"v", FormatError::OtherConversion, "%d", "%d"},
      {"SizedOtherConversion", "%I64x", u"v", FormatError::OtherConversion, "%I64x", "%I64x"},
      {"FloatAfterValue", "%S %#10.3f", u"v", FormatError::OtherConversion, "%#10.3f", "%#10.3f"},
      {"WideUnit", "name=%-8ls;", u"ab\u20AC", FormatError::WideUnit, "%-8ls", "%-8ls", u'\u20AC'},
      {"UnpairedSurrogate", "v=%.3ls;", u"ab\xDC00", FormatError::WideUnit, "%.3ls", "%.3ls",
       0xDC00, WideEncoding::Utf8},
      // Under one byte a unit, a pair is named as the character it makes,
      // even where the precision ends between its halves.
      {"PairAsOneByte", "v=%ls;", u"a\U0001F600", FormatError::WideUnit, "%ls", "%ls", 0x1F600},
      {"PairCutByPrecision", "v=%.2ls;", u"a\U0001F600", FormatError::WideUnit, "%.2ls", "%.2ls",
       0x1F600},
      {"HighSurrogateAloneAsOneByte", "v=%ls;", u"a\xD83D", FormatError::WideUnit, "%ls", "%ls",
       0xD83D},
      {"LowSurrogateAloneAsOneByte", "v=%ls;", u"a\xDE00\xD83D", FormatError::WideUnit, "%ls",
       "%ls", 0xDE00},
      // Past the precision, an unpaired surrogate is named under every
      // setting; a unit within the field that one byte cannot hold comes first.
      {"UnpairedPastThePrecision", "v=%.1ls;", u"a\xD800", FormatError::WideUnit, "%.1ls", "%.1ls",
       0xD800},
      {"UnpairedPastThePrecisionInUtf8", "v=%.1ls;", u"a\xDC00", FormatError::WideUnit, "%.1ls",
       "%.1ls", 0xDC00, WideEncoding::Utf8},
      {"WideUnitBeforeUnpaired", "v=%.1ls;", u"\u20AC\xD800", FormatError::WideUnit, "%.1ls",
       "%.1ls", 0x20AC},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectingSink sink;
    FormatStop stop;
    // The template is passed as a span without its terminator, while the value's c_str() supplies
    // the zero unit it ends at.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.template_text.data());
    EXPECT_EQ(FormatTemplateSpan(sink, bytes, c.template_text.size(), c.value.c_str(), &stop, {},
                                 c.encoding),
              -1);
    EXPECT_EQ(stop.error, c.error);
    // The offsets are asserted within range before substr, which would throw on a start past the
    // end. An ASSERT here ends the whole test, not just this case.
    ASSERT_LE(stop.directive_end, c.template_text.size());
    ASSERT_LE(stop.directive_at, stop.directive_end);
    EXPECT_EQ(c.template_text.substr(stop.directive_at, stop.directive_end - stop.directive_at),
              c.directive);
    ASSERT_LE(stop.written_end, c.template_text.size());
    ASSERT_LE(stop.directive_end, stop.written_end);
    EXPECT_EQ(c.template_text.substr(stop.directive_at, stop.written_end - stop.directive_at),
              c.written);
    EXPECT_EQ(stop.character, c.character);
  }
}

TEST(FormatTemplateTest, SinkRefusalAndCountOverflowAreToldApart) {
  FailingSink refusing;
  // The sink takes "ab" and refuses what comes after, so the cause must be SinkRefused rather than
  // OutputTooLong.
  refusing.limit = 2;
  FormatStop stop;
  EXPECT_EQ(FormatTemplate(refusing, reinterpret_cast<const std::uint8_t*>("abc%S"), u"v", &stop),
            -1);
  EXPECT_EQ(stop.error, FormatError::SinkRefused);

  CountingSink counter;
  // "ab" counts 2, and a field of 2147483647 would carry the count past the maximum, so it is
  // refused whole. directive_at 2 is the offset of its `%`; `stop` is reused from the call above
  // and is overwritten.
  EXPECT_EQ(
      FormatTemplate(counter, reinterpret_cast<const std::uint8_t*>("ab%2147483647S"), u"v", &stop),
      -1);
  EXPECT_EQ(stop.error, FormatError::OutputTooLong);
  EXPECT_EQ(stop.directive_at, 2u);
}

TEST(FormatTemplateTest, FirstZeroByteEndsTheTemplate) {
  // strlen stops at the zero at offset 2, so the "%S" after it is never read and the result is 2.
  const std::uint8_t template_bytes[] = {'a', 'b', 0, '%', 'S', 0};
  CollectingSink sink;
  EXPECT_EQ(FormatTemplate(sink, template_bytes, u"abc"), 2);
  EXPECT_EQ(sink.bytes, "ab");
}

TEST(FormatTemplateTest, MissingTemplateOrValueIsRefused) {
  CollectingSink sink;
  // The same sink takes both calls, and neither refused call hands it a byte.
  EXPECT_EQ(FormatTemplate(sink, nullptr, u"abc"), -1);
  EXPECT_EQ(FormatTemplate(sink, reinterpret_cast<const std::uint8_t*>("%S"), nullptr), -1);
  EXPECT_EQ(sink.bytes, "");
}

// Longer than the staging scratch, so that text crosses several hand-overs.
TEST(FormatTemplateTest, LongWideTextStopsAtTheFirstUnitAboveFF) {
  std::u16string value;
  std::string narrowed;
  for (int i = 0; i < 1000; ++i) {
    // Units cycle through 1 to 255, never zero and never above 0xFF, so each one narrows to its
    // own low byte.
    const auto unit = static_cast<char16_t>(1 + i % 255);
    value.push_back(unit);
    narrowed.push_back(static_cast<char>(unit));
  }
  {
    CollectingSink sink;
    // The 1000 value bytes plus "<" and ">".
    EXPECT_EQ(Format(sink, "<%S>", value), 1002);
    EXPECT_EQ(sink.bytes, "<" + narrowed + ">");
  }
  for (const std::size_t bad_at :
       {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{600}, std::size_t{999}}) {
    SCOPED_TRACE(bad_at);
    std::u16string broken = value;
    // A single unit of 0x100 at bad_at: everything before it is handed over, and neither it, the
    // rest of the value nor the closing ">" is.
    broken[bad_at] = u'\u0100';
    CollectingSink sink;
    EXPECT_EQ(Format(sink, "<%S>", broken), -1);
    EXPECT_EQ(sink.bytes, "<" + narrowed.substr(0, bad_at));
  }
}

// UTF-8 text longer than the staging scratch, with characters of every
// length falling across its end; width and precision still count characters.
TEST(FormatTemplateTest, LongUtf8TextCrossesTheScratch) {
  // Four characters of 1, 2, 3 and 4 bytes; 300 repeats give 1200 characters in 3000 bytes.
  const std::u16string piece = u"a\u00E9\u20AC\xD83D\xDE00";  // 1 + 2 + 3 + 4 bytes
  const std::string encoded = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string value;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    value += piece;
    expected += encoded;
  }
  CollectingSink sink;
  EXPECT_EQ(Format(sink, "<%ls>", value, WideEncoding::Utf8), 3002);
  EXPECT_TRUE(sink.bytes == "<" + expected + ">");
  CollectingSink field;
  // A precision of 1199 characters drops the final four-byte pair, leaving 2996 bytes. A width of
  // 1205 characters less those 1199 gives 6 spaces, and "<>" adds 2, for 3004 in all.
  EXPECT_EQ(Format(field, "<%1205.1199ls>", value, WideEncoding::Utf8), 6 + 2996 + 2);
  EXPECT_TRUE(field.bytes == "<" + std::string(6, ' ') + expected.substr(0, 2996) + ">");
}

TEST(FormatTemplateTest, LongNarrowTextReadsEveryStorageByte) {
  std::u16string value;
  std::string storage;
  for (int i = 0; i < 700; ++i) {
    // Low bytes run 1 to 200 and high bytes 2 to 251, so no storage byte is zero and %s reads all
    // 1400 of them up to the value's terminating zero unit.
    const auto low = static_cast<char>(1 + i % 200);
    const auto high = static_cast<char>(2 + i % 250);
    value.push_back(static_cast<char16_t>(static_cast<unsigned char>(high) << 8 |
                                          static_cast<unsigned char>(low)));
    storage.push_back(low);
    storage.push_back(high);
  }
  CollectingSink sink;
  // The first %s writes all 1400 storage bytes and the "|", then the second conversion is refused.
  EXPECT_EQ(Format(sink, "%s|%.601s", value), -1) << "two conversions";
  EXPECT_EQ(sink.bytes, storage + "|");
  CollectingSink limited;
  // A precision of 601 storage bytes is odd, so it cuts mid-unit, after the low byte of the
  // value's 301st unit; 601 plus "[]" gives 603.
  EXPECT_EQ(Format(limited, "[%.601s]", value), 603);
  EXPECT_EQ(limited.bytes, "[" + storage.substr(0, 601) + "]");
}

// A sink's refusal stops formatting at once: whatever the refusal point, the
// sink saw a prefix of the full output and no call after the refusal.
TEST(FormatTemplateTest, SinkRefusalStopsAtOnce) {
  const std::string template_text = "head %% [%-8.5S] tail\nline two %y end";
  const std::u16string value = u"alpha-beta";
  CollectingSink full;
  const std::int32_t full_count = Format(full, template_text, value);
  // "%-8.5S" gives "alpha" plus three spaces, and "%y" writes only "y".
  ASSERT_EQ(full.bytes, "head % [alpha   ] tail\nline two y end");
  ASSERT_EQ(full_count, static_cast<std::int32_t>(full.bytes.size()));
  // For every refusal point short of the full output, the sink must end up holding exactly the
  // first `limit` bytes and must never be called again.
  for (std::int64_t limit = 0; limit < full_count; ++limit) {
    SCOPED_TRACE(limit);
    FailingSink sink;
    sink.limit = limit;
    EXPECT_EQ(Format(sink, template_text, value), -1);
    EXPECT_EQ(sink.accepted, full.bytes.substr(0, static_cast<std::size_t>(limit)));
    EXPECT_EQ(sink.calls_after_refusal, 0);
  }
  FailingSink roomy;
  // With room for the whole output, the same template fills and the sink never refuses.
  roomy.limit = full_count;
  EXPECT_EQ(Format(roomy, template_text, value), full_count);
  EXPECT_FALSE(roomy.refused);
}

// A field or run that would carry the signed 32-bit count past its maximum is
// refused whole, before any of its bytes are handed over.
TEST(FormatTemplateTest, CountPastInt32MaxIsRefused) {
  {
    CollectingSink sink;
    // "[" counts 1, so a field of 2147483647 would reach 2^31, and the sink gets only "[".
    EXPECT_EQ(Format(sink, "[%2147483647S]", u"abc"), -1);
    EXPECT_EQ(sink.bytes, "[");
  }
  {
    CollectingSink sink;
    EXPECT_EQ(Format(sink, "[%-2147483647s]", u"abc"), -1);
    EXPECT_EQ(sink.bytes, "[");
  }
  {
    CountingSink sink;
    // CountingSink reports counts in `bytes` rather than collecting text, which suits fields that
    // fill exactly to the maximum.
    EXPECT_EQ(Format(sink, "%2147483647S", u""), kMaxCount);
    EXPECT_EQ(sink.bytes, kMaxCount);
  }
  {
    CountingSink sink;
    EXPECT_EQ(Format(sink, "%-2147483647S", u"abc"), kMaxCount);
    EXPECT_EQ(sink.bytes, kMaxCount);
  }
  {
    CountingSink sink;
    // 2147483645 pad and text bytes plus "]" and the line feed make exactly the maximum; that LF
    // is the template's one.
    EXPECT_EQ(Format(sink, "%2147483645S]\n", u"abc"), kMaxCount);
    EXPECT_EQ(sink.line_feeds, 1);
  }
  {
    CountingSink sink;
    // The field alone reaches the maximum and is handed over, then the literal "x" would pass it,
    // so the call returns -1 with the field already counted.
    EXPECT_EQ(Format(sink, "%2147483647Sx", u""), -1);
    EXPECT_EQ(sink.bytes, kMaxCount);
  }
  {
    CountingSink sink;
    EXPECT_EQ(Format(sink, "%2147483646S%%", u""), kMaxCount);
    // 2147483646 plus one "%" is exactly the maximum, and a second "%" is one too many. The count
    // starts again from 0 for this call even though the sink is reused.
    EXPECT_EQ(Format(sink, "%2147483646S%%%%", u""), -1);
  }
}

// Literal runs and padding reach the sink in blocks, not byte by byte.
TEST(FormatTemplateTest, RunsAndPaddingAreHandedInBlocks) {
  const std::string literal(100000, 'x');
  CallCountingSink sink;
  // 100000 + (999997 pad + 3 text) + 100000 = 1200000.
  EXPECT_EQ(Format(sink, literal + "%1000000S" + literal, u"abc"), 1200000);
  EXPECT_EQ(sink.bytes, 1200000);
  EXPECT_EQ(sink.calls, 4);  // literal, padding, text, literal
}

// A literal run longer than the search window, with the directive just
// before, at and after the window's end: the output is the same.
TEST(FormatTemplateTest, LongLiteralRunsCrossTheSearchWindow) {
  const auto window = static_cast<std::size_t>(kLiteralWindow);
  for (const std::size_t at : {window - 1, window, window + 1, 2 * window + 1}) {
    std::string head(at, 'x');
    // Line feeds at the start and middle of the head, and one ending the tail, all belong to the
    // template, so the dry run below must count none.
    head[0] = '\n';
    head[at / 2] = '\n';
    const std::string tail = std::string(window + 3, 'y') + "\n";
    CollectingSink sink;
    // "%%%S" writes "%abc", 4 bytes, between the head and the tail.
    EXPECT_EQ(Format(sink, head + "%%%S" + tail, u"abc"),
              static_cast<std::int32_t>(at + 4 + tail.size()));
    EXPECT_TRUE(sink.bytes == head + "%abc" + tail) << "directive at " << at;
    OutputSizeSink sizes;
    EXPECT_EQ(Format(sizes, head + "%%%S" + tail, u"abc"),
              static_cast<std::int32_t>(at + 4 + tail.size()));
    EXPECT_EQ(sizes.line_feeds, 0);
  }
}

// The bounds are taken at their word: a `%` outside them is literal text.
// With the directive before, at and after the search window's end, and
// bounds from the directive's lane to its end, the output is the same as
// without them.
TEST(FormatTemplateTest, LiteralTextOutsideThePercentBoundsIsNotSearched) {
  const std::string text = "a%Sb%Sc";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  struct BoundsCase {
    PercentBounds bounds;
    std::string expected;
  };
  // `to` is exclusive: {2, 4} covers neither the `%` at 1 nor the one at 4. Bounds at or past the
  // template's end find nothing, and everything is then literal.
  const BoundsCase cases[] = {
      {{0, 0}, "a%Sb%Sc"}, {{1, 2}, "avb%Sc"},    {{2, 4}, "a%Sb%Sc"},     {{4, 7}, "a%Sbvc"},
      {{2, 7}, "a%Sbvc"},  {{7, 100}, "a%Sb%Sc"}, {{100, 200}, "a%Sb%Sc"},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bounds " << c.bounds.from << " to " << c.bounds.to);
    CollectingSink sink;
    EXPECT_EQ(FormatTemplateSpan(sink, bytes, text.size(), u"v", nullptr, c.bounds),
              static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(sink.bytes, c.expected);
  }
  const auto window = static_cast<std::size_t>(kLiteralWindow);
  for (const std::size_t at : {window - 1, window, window + 1, 2 * window + 1}) {
    const std::string long_text = std::string(at, 'x') + "%S" + std::string(window + 3, 'y');
    const auto* long_bytes = reinterpret_cast<const std::uint8_t*>(long_text.data());
    // From `at` rounded down to a multiple of 32 to 30 past the directive's end; at 100, say, that
    // is 96 to 132.
    const PercentBounds bounds{at - at % 32, at + 2 + 30};
    CollectingSink sink;
    EXPECT_EQ(FormatTemplateSpan(sink, long_bytes, long_text.size(), u"abc", nullptr, bounds),
              static_cast<std::int32_t>(long_text.size() + 1));
    EXPECT_TRUE(sink.bytes == std::string(at, 'x') + "abc" + std::string(window + 3, 'y'))
        << "directive at " << at;
  }
}

TEST(CountingSinkTest, CountsBytesAndLineFeeds) {
  std::vector<std::uint8_t> run(10000, 'a');
  for (std::size_t i = 0; i < run.size(); i += 37) {
    // A line feed at every 37th offset from 0: (10000 + 36) / 37, or 271, of them.
    run[i] = 0x0A;
  }
  CountingSink sink;
  EXPECT_TRUE(sink.PutRun(run.data(), static_cast<std::int32_t>(run.size())));
  EXPECT_TRUE(sink.Put(0x0A));
  EXPECT_TRUE(sink.Put(0x0D));
  // Two runs of the maximum count; the byte total passes 32 bits, so it is compared as int64. Only
  // the 0x0A run adds line feeds, and the 0x0D byte adds none.
  EXPECT_TRUE(sink.PutRepeated(0x0A, kMaxCount));
  EXPECT_TRUE(sink.PutRepeated(' ', kMaxCount));
  EXPECT_EQ(sink.bytes, 10002 + 2 * std::int64_t{kMaxCount});
  EXPECT_EQ(sink.line_feeds, (10000 + 36) / 37 + 1 + std::int64_t{kMaxCount});
}

// Every split of a run into large blocks, small blocks and single bytes.
TEST(CountingSinkTest, CountsLineFeedsInRunsOfEveryLength) {
  std::vector<std::uint8_t> run(600);
  for (std::size_t i = 0; i < run.size(); ++i) {
    // Line feeds only where i % 7 == 3 or i % 11 == 0. Any other offset whose i % 256 would be
    // 0x0A becomes 0x0B, so offset 266 is not a line feed.
    run[i] = i % 7 == 3 || i % 11 == 0
                 ? 0x0A
                 : static_cast<std::uint8_t>(i % 256 == 0x0A ? 0x0B : i % 256);
  }
  for (std::int32_t size = 1; size <= static_cast<std::int32_t>(run.size()); ++size) {
    SCOPED_TRACE(size);
    // Starts shifted by 0 to 4 bytes, with the length clamped to the run's end: size 599 starts at
    // 4 and takes 596.
    const auto begin = run.begin() + (size % 5);  // unaligned starts too
    const auto length = std::min<std::ptrdiff_t>(size, run.end() - begin);
    CountingSink sink;
    EXPECT_TRUE(sink.PutRun(&*begin, static_cast<std::int32_t>(length)));
    EXPECT_EQ(sink.bytes, length);
    EXPECT_EQ(sink.line_feeds, std::count(begin, begin + length, std::uint8_t{0x0A}));
  }
}

}  // namespace
