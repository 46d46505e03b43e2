// The rare bytes' lookup row, shared by the AVX2 and AVX-512 files.
#pragma once

#include <cstdint>

#include "stream/line_ends/line_ends.h"

// The rare bytes, zero, the noted byte and 1A, by their low four bits: a
// 16-byte row of a lookup (place 0 holds the zero, place 10 the 1A, the
// noted byte's low four bits its place, every other place zero). Each byte
// of a lane is compared with the one in the place of its low four bits (a
// byte from 0x80 on with zero): one lookup and one comparison find all
// three.
struct RareRow {
  alignas(16) std::uint8_t places[16];
};

// Whether the row can hold the noted byte: not in the zero's or the 1A's
// place, and below 0x80, which the lookup never finds. A form whose row
// cannot hold it hands the compaction to the form that needs no row.
constexpr bool RareRowHolds(std::uint8_t noted) {
  constexpr std::uint8_t kLowBits = 0x0F;
  return noted < 0x80 && (noted & kLowBits) != 0 && (noted & kLowBits) != (kEndMark & kLowBits);
}

// The row for a noted byte that it can hold.
inline RareRow RareRowFor(std::uint8_t noted) {
  constexpr std::uint8_t kLowBits = 0x0F;
  RareRow row{};
  row.places[kEndMark & kLowBits] = kEndMark;
  row.places[noted & kLowBits] = noted;
  return row;
}
