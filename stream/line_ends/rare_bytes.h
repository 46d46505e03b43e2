// The rare bytes' lookup row, shared by the AVX2 and AVX-512 files.
#pragma once

#include "stream/line_ends/line_ends.h"

// The rare bytes, zero, `%` and 1A, by their low four bits: a 16-byte row of
// a lookup, as four 32-bit words (byte 5 holds the `%`, byte 10 the 1A, every
// other byte zero). Each byte of a lane is compared with the one that has its
// low four bits (a byte from 0x80 on with zero): one lookup and one
// comparison find all three.
inline constexpr int kRareRowWord1 = kPercent << 8;
inline constexpr int kRareRowWord2 = kEndMark << 16;
