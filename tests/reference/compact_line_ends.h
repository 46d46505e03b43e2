// The reference text mode's read translation, a unit at a time: CR LF to LF
// in place, up to the first 1A, over bytes or a UTF-16 file's 16-bit units
// in the machine's byte order. The fill never translates a read; the tests
// hold the reference stream, and through it the fill, to these rules.
#pragma once

#include <cstdint>

template <class Unit>
struct CompactedRunOf {
  const Unit* stop;         // `end`, a 1A, or a CR that is the last unit before `end`
  Unit* out;                // just past the units stored
  std::int64_t line_feeds;  // LFs among the units stored
  bool zero_byte;           // whether a zero unit was among them
  // Where the noted units among them lie: the first one stored and just
  // past the last; both null when there were none.
  Unit* noted_from;
  Unit* noted_to;
};
using CompactedRun = CompactedRunOf<std::uint8_t>;

// Stores the units from `in` on at `out`, which is at or below `in` in the
// same block, each CR LF pair as its LF (any other CR as it is), up to
// `end`, the first 1A, or a CR that is the last unit before `end` (whose
// partner, if any, is still to be read). Counts the LFs stored, notes a
// zero unit, which text never has, and where the units equal to `noted`
// went (the caller's choice: any unit but CR, LF and 1A).
CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             std::uint8_t noted);
CompactedRunOf<char16_t> CompactLineEnds(const char16_t* in, const char16_t* end, char16_t* out,
                                         char16_t noted);
