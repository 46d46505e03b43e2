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

// Only bytes 0x20..0x78 can belong to a class other than Other.
inline constexpr std::uint8_t kFirstClassedByte = 0x20;
inline constexpr std::uint8_t kLastClassedByte = 0x78;

inline constexpr std::array<CharClass, kLastClassedByte - kFirstClassedByte + 1> kCharClasses = [] {
  std::array<CharClass, kLastClassedByte - kFirstClassedByte + 1> table{};
  auto set = [&table](const char* bytes, CharClass char_class) {
    for (; *bytes != '\0'; ++bytes) {
      table[static_cast<std::size_t>(static_cast<unsigned char>(*bytes) - kFirstClassedByte)] = char_class;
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
inline constexpr ScanState kTransitions[kCharClassCount][kScanStateCount] = {
    // Literal            Percent                Flags                  Width                  Dot                    Precision              Size                   Conversion
    {ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal},  // Other
    {ScanState::Percent, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Percent},  // Percent
    {ScanState::Literal, ScanState::Dot, ScanState::Dot, ScanState::Dot, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal},  // Dot
    {ScanState::Literal, ScanState::Width, ScanState::Width, ScanState::Literal, ScanState::Precision, ScanState::Literal, ScanState::Literal, ScanState::Literal},  // Star
    {ScanState::Literal, ScanState::Flags, ScanState::Flags, ScanState::Width, ScanState::Precision, ScanState::Precision, ScanState::Literal, ScanState::Literal},  // Zero
    {ScanState::Literal, ScanState::Width, ScanState::Width, ScanState::Width, ScanState::Precision, ScanState::Precision, ScanState::Literal, ScanState::Literal},  // Digit
    {ScanState::Literal, ScanState::Flags, ScanState::Flags, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal, ScanState::Literal},  // Flag
    {ScanState::Literal, ScanState::Size, ScanState::Size, ScanState::Size, ScanState::Size, ScanState::Size, ScanState::Size, ScanState::Literal},  // SizeLetter
    {ScanState::Literal, ScanState::Conversion, ScanState::Conversion, ScanState::Conversion, ScanState::Conversion, ScanState::Conversion, ScanState::Conversion, ScanState::Literal},  // ConversionLetter
};

constexpr ScanState NextState(ScanState current, CharClass char_class) {
  return kTransitions[static_cast<std::size_t>(char_class)][static_cast<std::size_t>(current)];
}
