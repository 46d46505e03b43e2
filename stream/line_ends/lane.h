// The lane interface: what an instruction set's file says about its lanes
// so that lane_loops.h can run the staging over them.
// A lane is kWidth code units (bytes, or a UTF-16 file's 16-bit units; at
// most 32) in one register. Its masks hold one set bit for each unit
// chosen, in an unsigned integer of the form's own type (Bits),
// kBitsPerByte apart, the first unit's in the lowest bit: an instruction
// set that gathers a bit from each unit in one step (x86's movemask) has
// them side by side; one that has no such step spaces them out as its
// cheapest narrowing leaves them (NEON: four bits a byte).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "stream/line_ends/line_ends.h"

// A lane's code unit: its `Unit` where it names one (16-bit units of a
// UTF-16 file, kWidth of them in a lane, a mask bit each), else a byte.
template <class Lane>
struct LaneUnitOf {
  using type = std::uint8_t;
};
template <class Lane>
requires requires { typename Lane::Unit; }
struct LaneUnitOf<Lane> {
  using type = typename Lane::Unit;
};
template <class Lane>
using LaneUnit = typename LaneUnitOf<Lane>::type;

template <class Lane>
concept LineEndLane = requires(typename Lane::Bytes bytes, const LaneUnit<Lane>* at,
                               LaneUnit<Lane>* to, const LaneUnit<Lane>*& in,
                               LaneUnit<Lane>*& out) {
  requires Lane::kWidth == 8 || Lane::kWidth == 16 || Lane::kWidth == 32;
  // A mask has room for a lane's units.
  requires std::unsigned_integral<typename Lane::Bits>;
  requires Lane::kBitsPerByte >= 1;
  requires(Lane::kWidth * Lane::kBitsPerByte <= std::numeric_limits<typename Lane::Bits>::digits);
  { Lane::Load(at) } -> std::same_as<typename Lane::Bytes>;  // unaligned
  Lane::Store(to, bytes);                                    // unaligned
  { Lane::Splat(LaneUnit<Lane>{}) } -> std::same_as<typename Lane::Bytes>;
  // A unit of all ones where the units of the two are equal, zero elsewhere.
  { Lane::Equal(bytes, bytes) } -> std::same_as<typename Lane::Bytes>;
  // The mask of the units that are all ones, of a lane whose units are all
  // ones or zero (as Equal gives them).
  { Lane::Mask(bytes) } -> std::same_as<typename Lane::Bits>;

  // Stages whole blocks while they fit, where the instruction set has such a step.
  Lane::StageBlocks(in, at, out, at);
  // The units short of a lane, for the form that takes the leftovers.
  { Lane::StageRest(at, at, to, at) } -> std::same_as<StagedRunOf<LaneUnit<Lane>>>;
};
