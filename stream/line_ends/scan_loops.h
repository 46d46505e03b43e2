// The look at a file's bytes (ScanLineEnds, line_ends.h) written once over
// the compiler's generic vectors: each form's file instantiates
// ScanInVectors at the width of its registers, after setting its target,
// so that each compiles its own copy. The portable form, a byte at a time,
// takes the bytes short of a vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/line_ends/forms.h"

namespace {

// A vector of kWidth bytes, the instruction set's widest register. (The
// compiler takes a vector size only where it is a constant, not a
// template's parameter.)
template <int kWidth>
struct ByteVectorOf;
template <>
struct ByteVectorOf<16> {
  using Type = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct ByteVectorOf<32> {
  using Type = std::uint8_t __attribute__((vector_size(32)));
};
template <int kWidth>
using ByteVector = typename ByteVectorOf<kWidth>::Type;

template <int kWidth>
inline ByteVector<kWidth> LoadVector(const std::uint8_t* at) {
  ByteVector<kWidth> bytes;
  __builtin_memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

template <int kWidth>
inline ByteVector<kWidth> Least(ByteVector<kWidth> a, ByteVector<kWidth> b) {
  return a < b ? a : b;
}

// Word `index` of the vector, for the sums and tests across it.
template <int kWidth>
inline std::uint64_t Word(ByteVector<kWidth> bytes, int index) {
  std::uint64_t word;
  __builtin_memcpy(&word, reinterpret_cast<const char*>(&bytes) + std::ptrdiff_t{8} * index,
                   sizeof word);
  return word;
}

// The sum of the bytes: each word's bytes paired into 16-bit sums (no more
// than 510), whose four add up in the top 16 bits of one product.
template <int kWidth>
inline std::int64_t SumOfBytes(ByteVector<kWidth> bytes) {
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
  constexpr std::uint64_t kPairs = 0x0001000100010001u;
  std::int64_t sum = 0;
  for (int i = 0; i < kWidth / 8; ++i) {
    const std::uint64_t word = Word<kWidth>(bytes, i);
    const std::uint64_t pairs = (word & kLowBytes) + ((word >> 8) & kLowBytes);
    sum += static_cast<std::int64_t>((pairs * kPairs) >> 48);
  }
  return sum;
}

// Whether any byte is zero: the vector's compare with zero, its words
// or-ed together.
template <int kWidth>
inline bool AnyZeroByte(ByteVector<kWidth> bytes) {
  const auto zeros = reinterpret_cast<ByteVector<kWidth>>(bytes == 0);
  std::uint64_t any = 0;
  for (int i = 0; i < kWidth / 8; ++i) any |= Word<kWidth>(zeros, i);
  return any != 0;
}

// Per byte of the vectors: the lone LFs and all LFs of the current tally,
// and the least of two keys that reach 0 only at the bytes looked for.
// (No member starts with a value of its own: g++ 12 builds such a
// constructor without the form's target and fails on its wider vectors.)
template <int kWidth>
struct ScanLanes {
  ByteVector<kWidth> lone;
  ByteVector<kWidth> line_feeds;
  ByteVector<kWidth> noted_key;  // byte ^ noted: 0 at a noted byte
  ByteVector<kWidth> rare_key;   // min(byte, byte ^ 1A): 0 at a zero byte or a 1A
};

// kWidth bytes at `at`, each held against the byte before it.
template <int kWidth>
[[gnu::always_inline]] inline void ScanVector(const std::uint8_t* at, std::uint8_t noted,
                                              ScanLanes<kWidth>& lanes) {
  using Bytes = ByteVector<kWidth>;
  const Bytes bytes = LoadVector<kWidth>(at);
  const Bytes previous = LoadVector<kWidth>(at - 1);
  const auto line_feed = reinterpret_cast<Bytes>(bytes == kLineFeed);
  const auto after_cr = reinterpret_cast<Bytes>(previous == kCarriageReturn);
  lanes.lone -= line_feed & ~after_cr;
  lanes.line_feeds -= line_feed;
  lanes.noted_key = Least<kWidth>(lanes.noted_key, bytes ^ noted);
  lanes.rare_key = Least<kWidth>(lanes.rare_key, Least<kWidth>(bytes, bytes ^ kEndMark));
}

template <int kWidth>
ScannedRun ScanInVectors(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before,
                         std::uint8_t noted) {
  // Vectors per tally: a byte-wide count of LFs cannot wrap within it.
  constexpr std::ptrdiff_t kVectorsPerTally = 255;
  if (end - in <= kWidth) return ScanLineEndsPortable(in, end, before, noted);
  // The first byte is held against `before`; from the second on, the byte
  // before is among the bytes themselves.
  ScannedRun run = ScanLineEndsPortable(in, in + 1, before, noted);
  const std::uint8_t* at = in + 1;
  ScanLanes<kWidth> lanes;
  lanes.noted_key = ByteVector<kWidth>{} | 0xFF;
  lanes.rare_key = lanes.noted_key;
  while (end - at >= kWidth) {
    const std::ptrdiff_t vectors = (end - at) / kWidth;
    const std::ptrdiff_t tally = vectors < kVectorsPerTally ? vectors : kVectorsPerTally;
    lanes.lone = ByteVector<kWidth>{};
    lanes.line_feeds = ByteVector<kWidth>{};
    for (std::ptrdiff_t v = 0; v < tally; ++v, at += kWidth) ScanVector<kWidth>(at, noted, lanes);
    const std::int64_t lone = SumOfBytes<kWidth>(lanes.lone);
    run.lone_line_feeds += lone;
    run.paired_line_feeds += SumOfBytes<kWidth>(lanes.line_feeds) - lone;
  }
  run.noted = run.noted || AnyZeroByte<kWidth>(lanes.noted_key);
  if (AnyZeroByte<kWidth>(lanes.rare_key)) {
    // Rare: which of the two it was is worth a second look.
    const ScannedRun again = ScanLineEndsPortable(in + 1, at, in[0], noted);
    run.end_mark = run.end_mark || again.end_mark;
    run.zero_byte = run.zero_byte || again.zero_byte;
  }
  const ScannedRun rest = ScanLineEndsPortable(at, end, at[-1], noted);
  run.lone_line_feeds += rest.lone_line_feeds;
  run.paired_line_feeds += rest.paired_line_feeds;
  run.noted = run.noted || rest.noted;
  run.end_mark = run.end_mark || rest.end_mark;
  run.zero_byte = run.zero_byte || rest.zero_byte;
  return run;
}

}  // namespace
