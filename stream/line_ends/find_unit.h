// The first unit of a value among units of 8 or 16 bits: memchr for bytes,
// a plain search for 16-bit units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The first unit equal to `unit` from `from` up to `to`, or null.
inline const std::uint8_t* FindUnit(const std::uint8_t* from, const std::uint8_t* to,
                                    std::uint8_t unit) {
  return static_cast<const std::uint8_t*>(
      std::memchr(from, unit, static_cast<std::size_t>(to - from)));
}
inline const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t unit) {
  const char16_t* const found = std::find(from, to, unit);
  return found != to ? found : nullptr;
}
