// The byte-at-a-time steps that every form of the compaction shares: the
// portable loop is made of them, and the lane forms take them at a CR or
// 1A and for the bytes short of a lane. Internal to each form's file, so
// that each compiles them for its own instruction set.
#pragma once

#include <cstdint>

#include "stream/line_ends/line_ends.h"

namespace {

// Takes the byte at a CR that is not the last one: a CR LF pair gives its
// LF, a lone CR stays. Returns the LFs stored (0 or 1).
inline std::int64_t TakeCarriageReturn(const std::uint8_t*& in, std::uint8_t*& out) {
  const bool pair = in[1] == kLineFeed;
  *out++ = pair ? kLineFeed : kCarriageReturn;
  in += pair ? 2 : 1;
  return pair ? 1 : 0;
}

inline bool EndsCompaction(const std::uint8_t* in, const std::uint8_t* end) {
  return in == end || *in == kEndMark || in + 1 == end;
}

// Where the noted bytes stored so far lie (see CompactedRun).
struct NotedPlaces {
  std::uint8_t* from = nullptr;
  std::uint8_t* to = nullptr;
  // Noted bytes were stored from `first` on, below `past`, later than any before.
  void Note(std::uint8_t* first, std::uint8_t* past) {
    if (from == nullptr) from = first;
    to = past;
  }
};

// What a compaction has found so far, and the run it gives where it stops.
struct CompactionTally {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  NotedPlaces noted;

  CompactedRun StoppedAt(const std::uint8_t* stop, std::uint8_t* out) const {
    return {stop, out, line_feeds, zero_byte, noted.from, noted.to};
  }
  // The run of a compaction that handed its last bytes to `rest`.
  CompactedRun FinishedBy(CompactedRun rest) const {
    rest.line_feeds += line_feeds;
    rest.zero_byte = rest.zero_byte || zero_byte;
    if (noted.from != nullptr) {
      rest.noted_from = noted.from;
      if (rest.noted_to == nullptr) rest.noted_to = noted.to;
    }
    return rest;
  }
};

// Moves bytes one by one up to the next CR or 1A, or `end`.
inline void MoveBytes(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
                      std::uint8_t noted, CompactionTally& tally) {
  for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
    tally.line_feeds += *in == kLineFeed ? 1 : 0;
    tally.zero_byte = tally.zero_byte || *in == kZeroByte;
    if (*in == noted) tally.noted.Note(out, out + 1);
    *out = *in;
  }
}

}  // namespace
