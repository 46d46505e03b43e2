// The unit-at-a-time steps that every form of the compaction shares: the
// portable loop is made of them, and the lane forms take them at a CR or
// 1A and for the units short of a lane. Written once over the code unit (a
// byte, or a UTF-16 file's 16-bit unit). Internal to each form's file, so
// that each compiles them for its own instruction set.
#pragma once

#include <cstdint>

#include "stream/line_ends/line_ends.h"

namespace {

// Takes the unit at a CR that is not the last one: a CR LF pair gives its
// LF, a lone CR stays. Returns the LFs stored (0 or 1).
template <class Unit>
inline std::int64_t TakeCarriageReturn(const Unit*& in, Unit*& out) {
  const bool pair = in[1] == kLineFeed;
  *out++ = pair ? Unit{kLineFeed} : Unit{kCarriageReturn};
  in += pair ? 2 : 1;
  return pair ? 1 : 0;
}

template <class Unit>
inline bool EndsCompaction(const Unit* in, const Unit* end) {
  return in == end || *in == kEndMark || in + 1 == end;
}

// Where the noted units stored so far lie (see CompactedRunOf).
template <class Unit>
struct NotedPlacesOf {
  Unit* from = nullptr;
  Unit* to = nullptr;
  // Noted units were stored from `first` on, below `past`, later than any before.
  void Note(Unit* first, Unit* past) {
    if (from == nullptr) from = first;
    to = past;
  }
};
using NotedPlaces = NotedPlacesOf<std::uint8_t>;

// What a compaction has found so far, and the run it gives where it stops.
template <class Unit>
struct CompactionTallyOf {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  NotedPlacesOf<Unit> noted;

  CompactedRunOf<Unit> StoppedAt(const Unit* stop, Unit* out) const {
    return {stop, out, line_feeds, zero_byte, noted.from, noted.to};
  }
  // The run of a compaction that handed its last units to `rest`.
  CompactedRunOf<Unit> FinishedBy(CompactedRunOf<Unit> rest) const {
    rest.line_feeds += line_feeds;
    rest.zero_byte = rest.zero_byte || zero_byte;
    if (noted.from != nullptr) {
      rest.noted_from = noted.from;
      if (rest.noted_to == nullptr) rest.noted_to = noted.to;
    }
    return rest;
  }
};
using CompactionTally = CompactionTallyOf<std::uint8_t>;

// Moves units one by one up to the next CR or 1A, or `end`.
template <class Unit>
inline void MoveBytes(const Unit*& in, const Unit* end, Unit*& out, Unit noted,
                      CompactionTallyOf<Unit>& tally) {
  for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
    tally.line_feeds += *in == kLineFeed ? 1 : 0;
    tally.zero_byte = tally.zero_byte || *in == kZeroByte;
    if (*in == noted) tally.noted.Note(out, out + 1);
    *out = *in;
  }
}

}  // namespace
