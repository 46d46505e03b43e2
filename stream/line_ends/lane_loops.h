// The compaction and the staging written once over a lane (lane.h), of
// bytes or of 16-bit units: the SSE2, AVX2 and NEON files instantiate them
// with their lanes, after setting their target, so that each compiles its
// own copy.
#pragma once

#include <bit>
#include <cstring>

#include "stream/line_ends/lane.h"
#include "stream/line_ends/scalar_steps.h"

namespace {

// Inlined whatever the compiler would choose: the compaction's steps are
// split for reading only, and must cost what the one loop cost.
#define FT_LANE_STEP [[gnu::always_inline]] inline

// The mask of every unit of a lane.
template <LineEndLane Lane>
constexpr typename Lane::Bits EveryByte() {
  using Bits = typename Lane::Bits;
  Bits bits = 0;
  for (std::ptrdiff_t unit = 0; unit < Lane::kWidth; ++unit) {
    bits |= Bits{1} << (unit * Lane::kBitsPerByte);
  }
  return bits;
}

// Where in its lane the first unit of a mask that has one lies.
template <LineEndLane Lane>
FT_LANE_STEP unsigned FirstByte(typename Lane::Bits bits) {
  return static_cast<unsigned>(std::countr_zero(bits)) / Lane::kBitsPerByte;
}

// The bytes every lane is compared with, splatted once per compaction.
template <LineEndLane Lane>
struct LaneBytes {
  using Bytes = typename Lane::Bytes;
  Bytes cr = Lane::Splat(kCarriageReturn);
  Bytes mark = Lane::Splat(kEndMark);
  Bytes lf = Lane::Splat(kLineFeed);
  Bytes zero = Lane::Splat(kZeroByte);
  Bytes noted;
  // CR, LF, 1A and zero all lie below 0x1B: a lane without such bytes or a
  // noted byte, as most lanes of text are, needs no closer look.
  Bytes plain_from = Lane::Splat(kEndMark + 1);
  explicit LaneBytes(const Lane& lanes) : noted(lanes.Noted()) {}
};

// A lane or more apart, the lane's CR LF pairs are taken within it: the
// lane is stored whole, then the bytes after each pair's CR again one byte
// further down. Those loads reach a lane past the CR, and every store lands
// below the bytes still to load.
template <LineEndLane Lane>
FT_LANE_STEP void TakePairsInLane(typename Lane::Bytes lane, typename Lane::Bits crs,
                                  typename Lane::Bits noted_bits, const LaneBytes<Lane>& bytes,
                                  const LaneUnit<Lane>*& in, LaneUnit<Lane>*& out,
                                  CompactionTallyOf<LaneUnit<Lane>>& tally) {
  LaneUnit<Lane>* const lane_out = out;
  const typename Lane::Bytes after = Lane::Load(in + 1);
  typename Lane::Bits pairs = crs & Lane::Mask(Lane::Equal(after, bytes.lf));
  tally.line_feeds += Lane::CountBits(Lane::Mask(Lane::Equal(lane, bytes.lf)));
  tally.zero_byte = tally.zero_byte || Lane::Mask(Lane::Equal(lane, bytes.zero)) != 0;
  Lane::Store(out, lane);
  for (; pairs != 0; pairs &= pairs - 1) {
    const unsigned at = FirstByte<Lane>(pairs);
    Lane::Store(out + at, Lane::Load(in + at + 1));
    --out;
  }
  in += Lane::kWidth;
  out += Lane::kWidth;
  if (noted_bits != 0) tally.noted.Note(lane_out, out);
}

// Takes the lane's bytes below its first CR or 1A (all of them when it has
// none), tallied, then the stop itself. True when that stop ends the
// compaction.
template <LineEndLane Lane>
FT_LANE_STEP bool TakeUpToStop(typename Lane::Bytes lane, typename Lane::Bits stops,
                               typename Lane::Bits noted_bits, std::ptrdiff_t distance,
                               const LaneBytes<Lane>& bytes, const LaneUnit<Lane>*& in,
                               const LaneUnit<Lane>* end, LaneUnit<Lane>*& out,
                               CompactionTallyOf<LaneUnit<Lane>>& tally) {
  constexpr std::ptrdiff_t kWidth = Lane::kWidth;
  using Bits = typename Lane::Bits;
  constexpr Bits kEveryByte = EveryByte<Lane>();
  // The units below the first stop: the bits below its bit.
  const Bits taken = stops != 0 ? (Bits{1} << std::countr_zero(stops)) - 1u : kEveryByte;
  tally.line_feeds += Lane::CountBits(Lane::Mask(Lane::Equal(lane, bytes.lf)) & taken);
  tally.zero_byte = tally.zero_byte || (Lane::Mask(Lane::Equal(lane, bytes.zero)) & taken) != 0;
  if ((noted_bits & taken) != 0) {
    tally.noted.Note(out, out + (stops != 0 ? FirstByte<Lane>(stops) : kWidth));
  }
  if (stops == 0) {
    if (distance != 0) Lane::Store(out, lane);
    in += kWidth;
    out += kWidth;
    return false;
  }
  // Only the bytes below the stop go down. A whole store would overwrite
  // the bytes from the stop on while they are less than a lane away, so
  // then they are moved on their own.
  const unsigned at = FirstByte<Lane>(stops);
  if (distance >= kWidth) {
    Lane::Store(out, lane);
  } else if (distance != 0 && at != 0) {
    std::memmove(out, in, at * sizeof(LaneUnit<Lane>));
  }
  in += at;
  out += at;
  if (EndsCompaction(in, end)) return true;
  tally.line_feeds += TakeCarriageReturn(in, out);
  return false;
}

template <LineEndLane Lane>
CompactedRunOf<LaneUnit<Lane>> CompactInLanes(const LaneUnit<Lane>* in, const LaneUnit<Lane>* end,
                                              LaneUnit<Lane>* out, LaneUnit<Lane> noted) {
  using Bytes = typename Lane::Bytes;
  const Lane lanes(noted);
  constexpr std::ptrdiff_t kWidth = Lane::kWidth;
  using Bits = typename Lane::Bits;
  constexpr Bits kEveryByte = EveryByte<Lane>();
  const LaneBytes<Lane> bytes(lanes);
  CompactionTallyOf<LaneUnit<Lane>> tally;
  while (end - in >= kWidth) {
    // Most blocks of text take the wider step where there is one; a lane at
    // a time takes the rest.
    if (lanes.CompactBlock(in, end, out, tally.line_feeds)) continue;
    // The lane is loaded before anything is stored, and the output never
    // passes the input, so a whole lane can go down by any distance: its
    // store lands on bytes already taken or in the lane itself.
    const Bytes lane = Lane::Load(in);
    const std::ptrdiff_t distance = in - out;
    const Bytes plain = Lane::Equal(Lane::Max(lane, bytes.plain_from), lane);
    const Bytes noted_at = Lane::Equal(lane, bytes.noted);
    if (Lane::Mask(Lane::AndNot(noted_at, plain)) == kEveryByte) {
      if (distance != 0) Lane::Store(out, lane);
      in += kWidth;
      out += kWidth;
      continue;
    }
    const Bits noted_bits = Lane::Mask(noted_at);
    const Bits crs = Lane::Mask(Lane::Equal(lane, bytes.cr));
    const Bits marks = Lane::Mask(Lane::Equal(lane, bytes.mark));
    if (distance >= kWidth && marks == 0 && end - in >= 2 * kWidth) {
      TakePairsInLane<Lane>(lane, crs, noted_bits, bytes, in, out, tally);
    } else if (TakeUpToStop<Lane>(lane, crs | marks, noted_bits, distance, bytes, in, end, out,
                                  tally)) {
      return tally.StoppedAt(in, out);
    }
  }
  return tally.FinishedBy(lanes.CompactRest(in, end, out));
}

template <LineEndLane Lane>
StagedRunOf<LaneUnit<Lane>> StageInLanes(const LaneUnit<Lane>* in, const LaneUnit<Lane>* end,
                                         LaneUnit<Lane>* out, const LaneUnit<Lane>* fill_end) {
  using Bytes = typename Lane::Bytes;
  constexpr std::ptrdiff_t kWidth = Lane::kWidth;
  // A lane stages at most two lanes of bytes, and its last store reaches
  // three lanes less a byte past `out`: with this much room every byte of
  // it is taken while `out` is below `fill_end`, as the portable loop takes
  // it, and the stores stay within the staging slack. The loads behind an
  // LF reach a lane less a byte into the next lane.
  // A lane narrower than the slack needs room for its two lanes alone.
  constexpr std::ptrdiff_t kSlackRoom = 3 * kWidth - static_cast<std::ptrdiff_t>(kStagingSlack);
  constexpr std::ptrdiff_t kRoom = kSlackRoom > 2 * kWidth ? kSlackRoom : 2 * kWidth;
  static_assert(kRoom >= 2 * kWidth &&
                3 * kWidth - 1 <= kRoom + static_cast<std::ptrdiff_t>(kStagingSlack));
  Lane::StageBlocks(in, end, out, fill_end);
  const Bytes lf = Lane::Splat(kLineFeed);
  while (end - in >= 2 * kWidth && fill_end - out >= kRoom) {
    const Bytes lane = Lane::Load(in);
    Lane::Store(out, lane);
    // Each LF gets its CR, and the source from that LF on is stored again
    // one byte further along.
    for (auto feeds = Lane::Mask(Lane::Equal(lane, lf)); feeds != 0; feeds &= feeds - 1) {
      const unsigned at = FirstByte<Lane>(feeds);
      out[at] = kCarriageReturn;
      Lane::Store(out + at + 1, Lane::Load(in + at));
      ++out;
    }
    in += kWidth;
    out += kWidth;
  }
  return Lane::StageRest(in, end, out, fill_end);
}

}  // namespace
