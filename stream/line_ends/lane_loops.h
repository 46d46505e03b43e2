// The staging written once over a lane (lane.h), of bytes or of 16-bit
// units: the SSE2, AVX2 and NEON files instantiate it with their lanes,
// after setting their target, so that each compiles its own copy.
#pragma once

#include <bit>

#include "stream/line_ends/lane.h"

namespace {

// Where in its lane the first unit of a mask that has one lies.
template <LineEndLane Lane>
[[gnu::always_inline]] inline unsigned FirstByte(typename Lane::Bits bits) {
  return static_cast<unsigned>(std::countr_zero(bits)) / Lane::kBitsPerByte;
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
