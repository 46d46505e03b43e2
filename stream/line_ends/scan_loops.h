// The look at a file's units (ScanLineEnds, line_ends.h) written once over
// the compiler's generic vectors and the code unit (a byte, or a UTF-16
// file's 16-bit unit): each form's file instantiates ScanInVectors at the
// width of its registers, after setting its target, so that each compiles
// its own copy. The portable form, a unit at a time, takes the units short
// of a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/unit_forms.h"

namespace {

// The vector's element for a code unit: the unsigned integer of its width.
template <class Unit>
using LaneElement = std::conditional_t<sizeof(Unit) == 1, std::uint8_t, std::uint16_t>;

// A vector of kWidth bytes of elements of type `Element`, the instruction
// set's widest register. (The compiler takes a vector size only on a type
// that is no template's parameter, and only where it is a constant.)
template <class Element, int kWidth>
struct VectorOf;
template <>
struct VectorOf<std::uint8_t, 16> {
  using Type = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct VectorOf<std::uint8_t, 32> {
  using Type = std::uint8_t __attribute__((vector_size(32)));
};
template <>
struct VectorOf<std::uint16_t, 16> {
  using Type = std::uint16_t __attribute__((vector_size(16)));
};
template <>
struct VectorOf<std::uint16_t, 32> {
  using Type = std::uint16_t __attribute__((vector_size(32)));
};
template <class Unit, int kWidth>
using UnitVector = typename VectorOf<LaneElement<Unit>, kWidth>::Type;

template <class Unit, int kWidth>
inline UnitVector<Unit, kWidth> LoadVector(const Unit* at) {
  UnitVector<Unit, kWidth> units;
  __builtin_memcpy(&units, at, sizeof units);
  return units;
}

template <class Vector>
inline Vector Least(Vector a, Vector b) {
  return a < b ? a : b;
}

// Word `index` of the vector, for the sums and tests across it.
template <class Vector>
inline std::uint64_t Word(Vector units, int index) {
  std::uint64_t word;
  __builtin_memcpy(&word, reinterpret_cast<const char*>(&units) + std::ptrdiff_t{8} * index,
                   sizeof word);
  return word;
}

// The sum of the elements. Bytes: each word's bytes paired into 16-bit
// sums (no more than 510), whose four add up in the top 16 bits of one
// product. 16-bit elements: the four of each word add up there at once,
// the tally keeping their sum below 2^16.
template <class Unit, int kWidth>
inline std::int64_t SumOfUnits(UnitVector<Unit, kWidth> units) {
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
  constexpr std::uint64_t kPairs = 0x0001000100010001u;
  std::int64_t sum = 0;
  for (int i = 0; i < kWidth / 8; ++i) {
    const std::uint64_t word = Word(units, i);
    const std::uint64_t pairs =
        sizeof(Unit) == 1 ? (word & kLowBytes) + ((word >> 8) & kLowBytes) : word;
    sum += static_cast<std::int64_t>((pairs * kPairs) >> 48);
  }
  return sum;
}

// Whether any element is zero: the vector's compare with zero, its words
// or-ed together.
template <class Vector>
inline bool AnyZeroUnit(Vector units) {
  const auto zeros = reinterpret_cast<Vector>(units == 0);
  std::uint64_t any = 0;
  for (int i = 0; i < static_cast<int>(sizeof(Vector) / 8); ++i) any |= Word(zeros, i);
  return any != 0;
}

// Per element of the vectors: the lone LFs and all LFs of the current
// tally, and the least of two keys that reach 0 only at the units looked
// for. (No member starts with a value of its own: g++ 12 builds such a
// constructor without the form's target and fails on its wider vectors.)
template <class Unit, int kWidth>
struct ScanLanes {
  UnitVector<Unit, kWidth> lone;
  UnitVector<Unit, kWidth> line_feeds;
  UnitVector<Unit, kWidth> percent_key;  // unit ^ `%`: 0 at a `%`
  UnitVector<Unit, kWidth> rare_key;     // min(unit, unit ^ 1A): 0 at a zero unit or a 1A
};

// A vector's units at `at`, each held against the unit before it.
template <class Unit, int kWidth>
[[gnu::always_inline]] inline void ScanVector(const Unit* at, ScanLanes<Unit, kWidth>& lanes) {
  using Units = UnitVector<Unit, kWidth>;
  using Element = LaneElement<Unit>;
  const Units units = LoadVector<Unit, kWidth>(at);
  const Units previous = LoadVector<Unit, kWidth>(at - 1);
  const auto line_feed = reinterpret_cast<Units>(units == Element{kLineFeed});
  const auto after_cr = reinterpret_cast<Units>(previous == Element{kCarriageReturn});
  lanes.lone -= line_feed & ~after_cr;
  lanes.line_feeds -= line_feed;
  lanes.percent_key = Least(lanes.percent_key, units ^ Element{kPercent});
  lanes.rare_key = Least(lanes.rare_key, Least(units, units ^ Element{kEndMark}));
}

// The portable look of either width, for the units short of a vector.
inline ScannedRun ScanPortablyOf(const std::uint8_t* in, const std::uint8_t* end,
                                 std::uint8_t before) {
  return ScanLineEndsPortable(in, end, before);
}
inline ScannedRun ScanPortablyOf(const char16_t* in, const char16_t* end, char16_t before) {
  return ScanUnitLineEndsPortable(in, end, before);
}

template <int kWidth, class Unit>
ScannedRun ScanInVectors(const Unit* in, const Unit* end, Unit before) {
  constexpr std::ptrdiff_t kUnits = kWidth / static_cast<std::ptrdiff_t>(sizeof(Unit));
  // Vectors per tally: a count of LFs as wide as a unit cannot wrap within
  // it, and a word's four 16-bit counts add up below 2^16.
  constexpr std::ptrdiff_t kVectorsPerTally = sizeof(Unit) == 1 ? 255 : 16383;
  if (end - in <= kUnits) return ScanPortablyOf(in, end, before);
  // The first unit is held against `before`; from the second on, the unit
  // before is among the units themselves.
  ScannedRun run = ScanPortablyOf(in, in + 1, before);
  const Unit* at = in + 1;
  ScanLanes<Unit, kWidth> lanes;
  lanes.percent_key = UnitVector<Unit, kWidth>{} | static_cast<LaneElement<Unit>>(~0u);
  lanes.rare_key = lanes.percent_key;
  while (end - at >= kUnits) {
    const std::ptrdiff_t vectors = (end - at) / kUnits;
    const std::ptrdiff_t tally = vectors < kVectorsPerTally ? vectors : kVectorsPerTally;
    lanes.lone = UnitVector<Unit, kWidth>{};
    lanes.line_feeds = UnitVector<Unit, kWidth>{};
    for (std::ptrdiff_t v = 0; v < tally; ++v, at += kUnits) {
      ScanVector<Unit, kWidth>(at, lanes);
    }
    const std::int64_t lone = SumOfUnits<Unit, kWidth>(lanes.lone);
    run.lone_line_feeds += lone;
    run.paired_line_feeds += SumOfUnits<Unit, kWidth>(lanes.line_feeds) - lone;
  }
  run.percent = run.percent || AnyZeroUnit(lanes.percent_key);
  if (AnyZeroUnit(lanes.rare_key)) {
    // Rare: which of the two it was is worth a second look.
    const ScannedRun again = ScanPortablyOf(in + 1, at, in[0]);
    run.end_mark = run.end_mark || again.end_mark;
    run.zero_byte = run.zero_byte || again.zero_byte;
  }
  const ScannedRun rest = ScanPortablyOf(at, end, at[-1]);
  run.lone_line_feeds += rest.lone_line_feeds;
  run.paired_line_feeds += rest.paired_line_feeds;
  run.percent = run.percent || rest.percent;
  run.end_mark = run.end_mark || rest.end_mark;
  run.zero_byte = run.zero_byte || rest.zero_byte;
  return run;
}

}  // namespace
