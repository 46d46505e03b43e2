// The SSE2 form of the line-end loops: lanes of 16 bytes, which every
// x86-64 processor has, finishing with its leftovers' form (the portable
// loops); and its 16-bit path, lanes of 8 units of a UTF-16 file.
#include <emmintrin.h>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/target.h"
#include "stream/line_ends/unit_forms.h"

#if !defined(__SSE2__)
#error "FT_LINE_END_LANES chose SSE2 lanes for a target without SSE2"
#endif
FT_LINE_END_TARGET("sse2")

#include "stream/line_ends/scan_loops.h"

#include "stream/line_ends/lane_loops.h"

namespace {

struct Sse2Lane {
  using Bytes = __m128i;
  using Bits = std::uint32_t;  // a bit for each byte, side by side (movemask)
  static constexpr std::ptrdiff_t kWidth = 16;
  static constexpr int kBitsPerByte = 1;

  static Bytes Load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void Store(std::uint8_t* at, Bytes bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
  }
  static Bytes Splat(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm_cmpeq_epi8(a, b); }
  static Bits Mask(Bytes bytes) { return static_cast<Bits>(_mm_movemask_epi8(bytes)); }

  // No wider steps; the leftovers' form takes the last bytes.
  static void StageBlocks(const std::uint8_t*&, const std::uint8_t*, std::uint8_t*&,
                          const std::uint8_t*) {}
  static StagedRun StageRest(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             const std::uint8_t* fill_end) {
    return StageLeftoversOfSse2(in, end, out, fill_end);
  }
};

// Lanes of 8 16-bit units, for a UTF-16 file: one mask bit for each unit
// (the comparisons' words packed to bytes).
struct Sse2UnitLane {
  using Unit = char16_t;
  using Bytes = __m128i;
  static constexpr std::ptrdiff_t kWidth = 8;
  using Bits = std::uint32_t;  // a bit for each unit, side by side (packed, then movemask)
  static constexpr int kBitsPerByte = 1;

  static Bytes Load(const char16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void Store(char16_t* at, Bytes units) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), units);
  }
  static Bytes Splat(char16_t unit) { return _mm_set1_epi16(static_cast<short>(unit)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm_cmpeq_epi16(a, b); }
  static std::uint32_t Mask(Bytes units) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(units, _mm_setzero_si128())));
  }

  static void StageBlocks(const char16_t*&, const char16_t*, char16_t*&, const char16_t*) {}
  static StagedRunOf<char16_t> StageRest(const char16_t* in, const char16_t* end, char16_t* out,
                                         const char16_t* fill_end) {
    return StageUnitLineEndsPortable(in, end, out, fill_end);
  }
};

}  // namespace

bool CpuRunsLineEndsSse2() { return true; }

StagedRun StageLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end) {
  return StageInLanes<Sse2Lane>(in, end, out, fill_end);
}

ScannedRun ScanLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before) {
  return ScanInVectors<16>(in, end, before);
}

StagedRunOf<char16_t> StageUnitLineEndsSse2(const char16_t* in, const char16_t* end, char16_t* out,
                                            const char16_t* fill_end) {
  return StageInLanes<Sse2UnitLane>(in, end, out, fill_end);
}

ScannedRun ScanUnitLineEndsSse2(const char16_t* in, const char16_t* end, char16_t before) {
  return ScanInVectors<16>(in, end, before);
}

FT_LINE_END_TARGET_END
