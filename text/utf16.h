// UTF-16's one rule beyond single units: a character above U+FFFF is a
// pair of surrogates, high then low, and a surrogate without its partner
// is no character. The value, the Windows command line and Windows paths
// come as UTF-16; the formatter and the report read them through this.
#pragma once

#include <cstdint>

constexpr bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
constexpr bool IsSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xE000; }

// The character that starts at `units`, whose units end with a zero unit
// (so that the unit after a high surrogate can always be read). Returns
// the units it takes, 1 or 2, with the character in `code`; 0 for a
// surrogate without its partner, `code` then left as it was.
template <class Unit>
constexpr std::int32_t DecodeUtf16Character(const Unit* units, std::uint32_t* code) {
  const auto first = static_cast<std::uint32_t>(units[0]);
  if (!IsSurrogate(first)) {
    *code = first;
    return 1;
  }
  if (!IsHighSurrogate(first)) return 0;
  const auto second = static_cast<std::uint32_t>(units[1]);
  if (!IsLowSurrogate(second)) return 0;
  *code = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  return 2;
}
