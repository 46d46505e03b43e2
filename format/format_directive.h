// FormatDirective: one parsed directive, built up unit by unit by the scanner.
#pragma once

#include <cstdint>

// The byte that starts every directive: the text between them is copied as
// it is, so a reader that notes where these bytes lie spares the formatter
// looking at the rest.
inline constexpr std::uint8_t kDirectiveStart = '%';

enum class TextKind : std::uint8_t { Narrow, Wide };

struct FormatDirective {
  // Flags. Sign and alternate form are recorded but change nothing for strings.
  bool left_justify = false;
  bool zero_pad = false;
  bool plus_sign = false;
  bool space_sign = false;
  bool alternate_form = false;

  std::int32_t width = 0;
  std::int32_t precision = -1;  // below zero: no limit

  // Size marks.
  bool short_size = false;
  bool long_size = false;
  bool long_long_size = false;
  bool wide_size = false;
  bool size_64 = false;

  std::uint8_t conversion = 0;  // 0 until the conversion letter is read
  TextKind text_kind = TextKind::Narrow;
};

constexpr void AddFlag(FormatDirective& directive, std::uint8_t flag) {
  switch (flag) {
    case '-':
      directive.left_justify = true;
      break;
    case '0':
      directive.zero_pad = true;
      break;
    case '+':
      directive.plus_sign = true;
      break;
    case ' ':
      directive.space_sign = true;
      break;
    case '#':
      directive.alternate_form = true;
      break;
    default:
      break;
  }
}

// Decimal digits accumulate modulo 2^32 and are read back as signed 32-bit,
// so a long digit string wraps instead of saturating.
constexpr std::int32_t AppendDigit(std::int32_t number, std::uint8_t digit) {
  const std::uint32_t wrapped =
      static_cast<std::uint32_t>(number) * 10u + static_cast<std::uint32_t>(digit - '0');
  return static_cast<std::int32_t>(wrapped);
}

// `s` is narrow and `S` wide by default; long or wide forces wide, and short
// makes `S` narrow unless long or wide is also present.
constexpr TextKind StringTextKind(const FormatDirective& directive) {
  if (directive.wide_size || directive.long_size) {
    return TextKind::Wide;
  }
  if (directive.conversion == 'S' && !directive.short_size) {
    return TextKind::Wide;
  }
  return TextKind::Narrow;
}
