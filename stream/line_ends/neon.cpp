// The NEON form of the line-end loops: lanes of 16 bytes, which every
// AArch64 processor has (Linux on arm64 requires Advanced SIMD), finishing
// with its leftovers' form (the portable loops). The build's own
// instructions: no target of its own to set.
#include <arm_neon.h>

#include "stream/line_ends/forms.h"

#if !defined(__ARM_NEON)
#error "FT_LINE_END_LANES chose NEON lanes for a target without NEON"
#endif

#include "stream/line_ends/lane_loops.h"
#include "stream/line_ends/scan_loops.h"

namespace {

struct NeonLane {
  using Bytes = uint8x16_t;
  // NEON has no instruction that gathers a bit from each byte. Shifting
  // each pair of bytes right by four and narrowing it to a byte leaves four
  // bits of each byte, in order, in 64 bits: a mask with the lowest of the
  // four kept.
  using Bits = std::uint64_t;
  static constexpr std::ptrdiff_t kWidth = 16;
  static constexpr int kBitsPerByte = 4;
  static constexpr Bits kLowestOfFour = 0x1111111111111111u;

  static Bytes Load(const std::uint8_t* at) { return vld1q_u8(at); }
  static void Store(std::uint8_t* at, Bytes bytes) { vst1q_u8(at, bytes); }
  static Bytes Splat(std::uint8_t byte) { return vdupq_n_u8(byte); }
  static Bytes Equal(Bytes a, Bytes b) { return vceqq_u8(a, b); }
  static Bits Mask(Bytes bytes) {
    const uint8x8_t fours = vshrn_n_u16(vreinterpretq_u16_u8(bytes), 4);
    return vget_lane_u64(vreinterpret_u64_u8(fours), 0) & kLowestOfFour;
  }

  // No wider steps; the leftovers' form takes the last bytes.
  static void StageBlocks(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&,
                          const std::uint8_t*) {}
  static StagedRun StageRest(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             const std::uint8_t* fill_end) {
    return StageLeftoversOfNeon(in, end, out, fill_end);
  }
};

}  // namespace

bool CpuRunsLineEndsNeon() { return true; }

StagedRun StageLineEndsNeon(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end) {
  return StageInLanes<NeonLane>(in, end, out, fill_end);
}

ScannedRun ScanLineEndsNeon(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before) {
  return ScanInVectors<16>(in, end, before);
}
