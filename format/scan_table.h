// Character classes and state transitions of the template scanner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class CharClass : std::uint8_t {
  Other,
  Percent,
  Dot,
  Star,
  Zero,
  Digit,
  Flag,
  SizeLetter,
  ConversionLetter,
};
inline constexpr std::size_t kCharClassCount = 9;
static_assert(static_cast<std::size_t>(CharClass::ConversionLetter) + 1 == kCharClassCount,
              "a class added to CharClass needs its row in kTransitions");

// The order matters: it is the column order of kTransitions.
enum class ScanState : std::uint8_t {
  Literal,
  Percent,
  Flags,
  Width,
  Dot,
  Precision,
  Size,
  Conversion,
};
inline constexpr std::size_t kScanStateCount = 8;
static_assert(static_cast<std::size_t>(ScanState::Conversion) + 1 == kScanStateCount,
              "a state added to ScanState needs its column in kTransitions");

// Only bytes 0x20..0x78 can belong to a class other than Other.
inline constexpr std::uint8_t kFirstClassedByte = 0x20;
inline constexpr std::uint8_t kLastClassedByte = 0x78;

inline constexpr std::array<CharClass, kLastClassedByte - kFirstClassedByte + 1> kCharClasses = [] {
  std::array<CharClass, kLastClassedByte - kFirstClassedByte + 1> table{};
  auto set = [&table](const char* bytes, CharClass char_class) {
    for (; *bytes != '\0'; ++bytes) {
      table[static_cast<std::size_t>(static_cast<unsigned char>(*bytes) - kFirstClassedByte)] =
          char_class;
    }
  };
  set("%", CharClass::Percent);
  set(".", CharClass::Dot);
  set("*", CharClass::Star);
  set("0", CharClass::Zero);
  set("123456789", CharClass::Digit);
  set(" #+-", CharClass::Flag);
  set("FILNhlw", CharClass::SizeLetter);
  set("ACEGSXZacdefginopsux", CharClass::ConversionLetter);
  return table;
}();

constexpr CharClass ClassOf(std::uint8_t byte) {
  if (byte < kFirstClassedByte || byte > kLastClassedByte) {
    return CharClass::Other;
  }
  return kCharClasses[static_cast<std::size_t>(byte - kFirstClassedByte)];
}

// Row: class of the byte read; column: current state; entry: the new state.
inline constexpr auto kTransitions = [] {
  constexpr ScanState Lit = ScanState::Literal;
  constexpr ScanState Pct = ScanState::Percent;
  constexpr ScanState Flg = ScanState::Flags;
  constexpr ScanState Wid = ScanState::Width;
  constexpr ScanState Dot = ScanState::Dot;
  constexpr ScanState Pre = ScanState::Precision;
  constexpr ScanState Siz = ScanState::Size;
  constexpr ScanState Cnv = ScanState::Conversion;
  using Row = std::array<ScanState, kScanStateCount>;
  return std::array<Row, kCharClassCount>{
      //  Literal Percent Flags Width Dot Precision Size Conversion
      Row{Lit, Lit, Lit, Lit, Lit, Lit, Lit, Lit},  // Other
      Row{Pct, Lit, Lit, Lit, Lit, Lit, Lit, Pct},  // Percent
      Row{Lit, Dot, Dot, Dot, Lit, Lit, Lit, Lit},  // Dot
      Row{Lit, Wid, Wid, Lit, Pre, Lit, Lit, Lit},  // Star
      Row{Lit, Flg, Flg, Wid, Pre, Pre, Lit, Lit},  // Zero
      Row{Lit, Wid, Wid, Wid, Pre, Pre, Lit, Lit},  // Digit
      Row{Lit, Flg, Flg, Lit, Lit, Lit, Lit, Lit},  // Flag
      Row{Lit, Siz, Siz, Siz, Siz, Siz, Siz, Lit},  // SizeLetter
      Row{Lit, Cnv, Cnv, Cnv, Cnv, Cnv, Cnv, Lit},  // ConversionLetter
  };
}();

constexpr ScanState NextState(ScanState current, CharClass char_class) {
  return kTransitions[static_cast<std::size_t>(char_class)][static_cast<std::size_t>(current)];
}
