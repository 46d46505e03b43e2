// The compaction and the staging written once over a lane (lane.h): the
// SSE2 and AVX2 files instantiate them with their lanes, after setting
// their target, so that each compiles its own copy.
#pragma once

#include <bit>
#include <cstring>

#include "stream/line_ends/lane.h"
#include "stream/line_ends/scalar_steps.h"

namespace {

template <LineEndLane Lane>
CompactedRun CompactInLanes(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            std::uint8_t noted) {
  using Bytes = typename Lane::Bytes;
  const Lane lanes(noted);
  constexpr std::ptrdiff_t kWidth = Lane::kWidth;
  constexpr auto kWholeLane = static_cast<std::uint32_t>((std::uint64_t{1} << kWidth) - 1u);
  const Bytes cr = Lane::Splat(kCarriageReturn);
  const Bytes mark = Lane::Splat(kEndMark);
  const Bytes lf = Lane::Splat(kLineFeed);
  const Bytes zero = Lane::Splat(kZeroByte);
  const Bytes noted_bytes = lanes.Noted();
  // CR, LF, 1A and zero all lie below 0x1B: a lane without such bytes or a
  // noted byte, as most lanes of text are, needs no closer look.
  const Bytes plain_from = Lane::Splat(kEndMark + 1);
  CompactionTally tally;
  while (end - in >= kWidth) {
    // Most blocks of text take the wider step where there is one; a lane at
    // a time takes the rest.
    if (lanes.CompactBlock(in, end, out, tally.line_feeds)) continue;
    // The lane is loaded before anything is stored, and the output never
    // passes the input, so a whole lane can go down by any distance: its
    // store lands on bytes already taken or in the lane itself.
    const Bytes lane = Lane::Load(in);
    const std::ptrdiff_t distance = in - out;
    const Bytes plain = Lane::Equal(Lane::Max(lane, plain_from), lane);
    const Bytes noted_at = Lane::Equal(lane, noted_bytes);
    if (Lane::Mask(Lane::AndNot(noted_at, plain)) != kWholeLane) {
      const std::uint32_t noted_bits = Lane::Mask(noted_at);
      std::uint8_t* const lane_out = out;
      const std::uint32_t crs = Lane::Mask(Lane::Equal(lane, cr));
      const std::uint32_t marks = Lane::Mask(Lane::Equal(lane, mark));
      if (distance >= kWidth && marks == 0 && end - in >= 2 * kWidth) {
        // A lane or more apart, the lane's CR LF pairs are taken within it:
        // the lane is stored whole, then the bytes after each pair's CR
        // again one byte further down. Those loads reach a lane past the
        // CR, and every store lands below the bytes still to load.
        const Bytes after = Lane::Load(in + 1);
        std::uint32_t pairs = crs & Lane::Mask(Lane::Equal(after, lf));
        tally.line_feeds += Lane::CountBits(Lane::Mask(Lane::Equal(lane, lf)));
        tally.zero_byte = tally.zero_byte || Lane::Mask(Lane::Equal(lane, zero)) != 0;
        Lane::Store(out, lane);
        for (; pairs != 0; pairs &= pairs - 1) {
          const auto at = static_cast<unsigned>(std::countr_zero(pairs));
          Lane::Store(out + at, Lane::Load(in + at + 1));
          --out;
        }
        in += kWidth;
        out += kWidth;
        if (noted_bits != 0) tally.noted.Note(lane_out, out);
        continue;
      }
      const std::uint32_t stops = crs | marks;
      const std::uint32_t taken = stops != 0 ? (1u << std::countr_zero(stops)) - 1u : kWholeLane;
      tally.line_feeds += Lane::CountBits(Lane::Mask(Lane::Equal(lane, lf)) & taken);
      tally.zero_byte = tally.zero_byte || (Lane::Mask(Lane::Equal(lane, zero)) & taken) != 0;
      if ((noted_bits & taken) != 0) {
        tally.noted.Note(lane_out, lane_out + (stops != 0 ? std::countr_zero(stops) : kWidth));
      }
      if (stops != 0) {
        // Only the bytes below the stop go down. A whole store would
        // overwrite the bytes from the stop on while they are less than a
        // lane away, so then they are moved on their own.
        const auto at = static_cast<unsigned>(std::countr_zero(stops));
        if (distance >= kWidth) {
          Lane::Store(out, lane);
        } else if (distance != 0 && at != 0) {
          std::memmove(out, in, at);
        }
        in += at;
        out += at;
        if (EndsCompaction(in, end)) return tally.StoppedAt(in, out);
        tally.line_feeds += TakeCarriageReturn(in, out);
        continue;
      }
    }
    if (distance != 0) Lane::Store(out, lane);
    in += kWidth;
    out += kWidth;
  }
  return tally.FinishedBy(lanes.CompactRest(in, end, out));
}

template <LineEndLane Lane>
StagedRun StageInLanes(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                       const std::uint8_t* fill_end) {
  using Bytes = typename Lane::Bytes;
  constexpr std::ptrdiff_t kWidth = Lane::kWidth;
  // A lane stages at most two lanes of bytes, and its last store reaches
  // three lanes less a byte past `out`: with this much room every byte of
  // it is taken while `out` is below `fill_end`, as the portable loop takes
  // it, and the stores stay within the staging slack. The loads behind an
  // LF reach a lane less a byte into the next lane.
  constexpr std::ptrdiff_t kRoom = 3 * kWidth - static_cast<std::ptrdiff_t>(kStagingSlack);
  static_assert(kRoom >= 2 * kWidth);
  Lane::StageBlocks(in, end, out, fill_end);
  const Bytes lf = Lane::Splat(kLineFeed);
  while (end - in >= 2 * kWidth && fill_end - out >= kRoom) {
    const Bytes lane = Lane::Load(in);
    Lane::Store(out, lane);
    // Each LF gets its CR, and the source from that LF on is stored again
    // one byte further along.
    for (std::uint32_t feeds = Lane::Mask(Lane::Equal(lane, lf)); feeds != 0; feeds &= feeds - 1) {
      const auto at = static_cast<unsigned>(std::countr_zero(feeds));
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
