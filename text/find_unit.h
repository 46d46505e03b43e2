// The first unit of a value among units of 8 or 16 bits: memchr for bytes,
// eight units at a time for 16-bit units (the compiler's generic vectors:
// SSE2 on x86-64, NEON on arm64), as memchr goes through bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first unit equal to `unit` from `from` up to `to`, or null.
inline const std::uint8_t* FindUnit(const std::uint8_t* from, const std::uint8_t* to,
                                    std::uint8_t unit) {
  return static_cast<const std::uint8_t*>(
      std::memchr(from, unit, static_cast<std::size_t>(to - from)));
}
inline const char* FindUnit(const char* from, const char* to, char unit) {
  return static_cast<const char*>(std::memchr(from, unit, static_cast<std::size_t>(to - from)));
}
inline const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t unit) {
  using Units = std::uint16_t __attribute__((vector_size(16)));
  constexpr std::ptrdiff_t kUnits = sizeof(Units) / sizeof(char16_t);
  const Units wanted = Units{} + static_cast<std::uint16_t>(unit);
  // The eight units that hold it, found a vector at a time; the unit
  // itself, among them, one at a time.
  for (; to - from >= kUnits; from += kUnits) {
    Units units;
    std::memcpy(&units, from, sizeof units);
    const auto equal = units == wanted;
    std::uint64_t halves[2];
    std::memcpy(halves, &equal, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  for (; from != to; ++from) {
    if (*from == unit) return from;
  }
  return nullptr;
}
