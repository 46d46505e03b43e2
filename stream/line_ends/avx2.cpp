// The AVX2 form of the line-end loops: the staging in lanes of 32 bytes
// through lane_loops.h, with a step for whole 64-byte blocks in front of
// them (a block dense with LFs staged 8 bytes at a time through shuffle
// tables), finishing with its leftovers' form (SSE2); the look in 32-byte
// vectors; and its 16-bit path, lanes of 16 units of a UTF-16 file,
// finishing with the SSE2 form's.
// Checked at run time: only a processor with AVX2 runs it.
#include <immintrin.h>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/target.h"
#include "stream/line_ends/unit_forms.h"

// Whether the processor runs the code below: x86_check_libc.cpp or
// x86_check_compiler.cpp. Every AVX2 processor has POPCNT and BMI1 too.
FT_LINE_END_TARGET("avx2,popcnt,bmi")

#include "stream/line_ends/scan_loops.h"

#include "stream/line_ends/lane_loops.h"

namespace {

constexpr std::ptrdiff_t kWideLane = 32;

std::uint32_t WideMask(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// The mask of a 64-byte block's bytes equal to `byte`, from its two lanes.
std::uint64_t BlockMask(__m256i low, __m256i high, std::uint8_t byte) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  return std::uint64_t{WideMask(_mm256_cmpeq_epi8(low, wanted))} |
         std::uint64_t{WideMask(_mm256_cmpeq_epi8(high, wanted))} << 32;
}

// Blocks with more line ends than this take the shuffle tables below, a
// step for every 8 bytes; sparser ones a step for every line end.
constexpr int kDenseLineEnds = 8;

// Shuffles for 8 bytes at a time, indexed by an 8-bit mask: `stage[mask]`
// spreads 8 source bytes, followed by 8 CRs, so that each byte whose bit is
// set (an LF) gets a CR before it. Built on first use, in memory that
// starts out zero: as constants they would take 4 KB of the program's file.
struct ShuffleTables {
  std::uint8_t stage[256][16];
};

bool BuildShuffles(ShuffleTables& tables) {
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned staged = 0;
    for (std::uint8_t at = 0; at < 8; ++at) {
      if ((mask >> at & 1u) != 0) tables.stage[mask][staged++] = 8;  // one of the CRs
      tables.stage[mask][staged++] = at;
    }
    while (staged < 16) tables.stage[mask][staged++] = 0x80;
  }
  return true;
}

const ShuffleTables& Shuffles() {
  static ShuffleTables tables;
  static const bool built = BuildShuffles(tables);
  static_cast<void>(built);
  return tables;
}

// Stages 64 source bytes 8 at a time, each LF whose bit is set in `feeds`
// as CR LF. The stores reach 16 bytes past the last 8 staged.
void StageBytes(const std::uint8_t* in, std::uint8_t*& out, std::uint64_t feeds) {
  const ShuffleTables& tables = Shuffles();
  const __m128i carriage_returns = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  for (int eighth = 0; eighth < 8; ++eighth, in += 8) {
    const auto mask = static_cast<std::uint8_t>(feeds >> (8 * eighth));
    const __m128i source =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), carriage_returns);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.stage[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(source, order));
    out += 8 + __builtin_popcount(mask);
  }
}

// Stages a block of two lanes of bytes or 16-bit units, `low` and `high`
// loaded from `in`, whose LFs are the bits of `feeds`: both lanes are
// stored, then for each LF its CR and the block from that LF on one unit
// further along. The loads reach two blocks past `in`, the stores three
// past `out`.
template <class Unit, class Feeds>
[[gnu::always_inline]] inline void StageSparseBlock(const Unit*& in, Unit*& out, __m256i low,
                                                    __m256i high, Feeds feeds) {
  constexpr std::ptrdiff_t kLane = kWideLane / static_cast<std::ptrdiff_t>(sizeof(Unit));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kLane), high);
  for (; feeds != 0; feeds &= feeds - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(feeds));
    out[at] = kCarriageReturn;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1 + kLane),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + kLane)));
    ++out;
  }
  in += 2 * kLane;
  out += 2 * kLane;
}

// Stages a 64-byte block, dense with LFs through the shuffle tables, else
// as a sparse block.
void StageBlock(const std::uint8_t*& in, std::uint8_t*& out) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kWideLane));
  std::uint64_t feeds = BlockMask(low, high, kLineFeed);
  if (__builtin_popcountll(feeds) > kDenseLineEnds) {
    StageBytes(in, out, feeds);
    in += 2 * kWideLane;
    return;
  }
  StageSparseBlock(in, out, low, high, feeds);
}

struct Avx2Lane {
  using Bytes = __m256i;
  using Bits = std::uint32_t;  // a bit for each byte, side by side (movemask)
  static constexpr std::ptrdiff_t kWidth = kWideLane;
  static constexpr int kBitsPerByte = 1;

  static Bytes Load(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static void Store(std::uint8_t* at, Bytes bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
  }
  static Bytes Splat(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm256_cmpeq_epi8(a, b); }
  static Bits Mask(Bytes bytes) { return WideMask(bytes); }

  // A block stages at most 128 bytes, so with this much room every byte of
  // it is taken while `out` is below `fill_end`.
  static void StageBlocks(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
                          const std::uint8_t* fill_end) {
    while (end - in >= 4 * kWideLane && fill_end - out >= 6 * kWideLane) StageBlock(in, out);
  }
  static StagedRun StageRest(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             const std::uint8_t* fill_end) {
    return StageLeftoversOfAvx2(in, end, out, fill_end);
  }
};

// The mask of 32 16-bit units equal to `unit`, from two lanes: the
// comparisons' words packed to bytes (each half of the result holds a half
// of each lane) and the halves put back in order.
[[gnu::always_inline]] inline std::uint32_t UnitBlockMask(__m256i low, __m256i high,
                                                          char16_t unit) {
  const __m256i wanted = _mm256_set1_epi16(static_cast<short>(unit));
  const __m256i packed =
      _mm256_packs_epi16(_mm256_cmpeq_epi16(low, wanted), _mm256_cmpeq_epi16(high, wanted));
  return WideMask(_mm256_permute4x64_epi64(packed, 0xD8));
}

// Stages a block of 32 16-bit units as a sparse block: the loads reach 64
// units past `in`, the stores 96 past `out`.
[[gnu::always_inline]] inline void StageUnitBlock(const char16_t*& in, char16_t*& out) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
  StageSparseBlock(in, out, low, high, UnitBlockMask(low, high, kLineFeed));
}

// Lanes of 16 16-bit units, for a UTF-16 file, with blocks of two lanes
// for the staging: one mask bit for each unit, the comparisons' words
// packed to bytes within each half and the halves' bytes put side by side.
struct Avx2UnitLane {
  using Unit = char16_t;
  using Bytes = __m256i;
  static constexpr std::ptrdiff_t kWidth = 16;
  using Bits = std::uint32_t;  // a bit for each unit, side by side (packed, then movemask)
  static constexpr int kBitsPerByte = 1;

  static Bytes Load(const char16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static void Store(char16_t* at, Bytes units) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), units);
  }
  static Bytes Splat(char16_t unit) { return _mm256_set1_epi16(static_cast<short>(unit)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm256_cmpeq_epi16(a, b); }
  static std::uint32_t Mask(Bytes units) {
    const __m256i packed = _mm256_packs_epi16(units, _mm256_setzero_si256());
    return WideMask(_mm256_permute4x64_epi64(packed, 0xD8)) & 0xFFFFu;
  }
  // A block stages at most 64 units and stores 96 past `out`: with this
  // much room every unit of it is taken while `out` is below `fill_end`.
  static void StageBlocks(const char16_t*& in, const char16_t* end, char16_t*& out,
                          const char16_t* fill_end) {
    while (end - in >= 4 * kWidth && fill_end - out >= 6 * kWidth) StageUnitBlock(in, out);
  }
  static StagedRunOf<char16_t> StageRest(const char16_t* in, const char16_t* end, char16_t* out,
                                         const char16_t* fill_end) {
    return StageUnitLineEndsSse2(in, end, out, fill_end);
  }
};

}  // namespace

StagedRun StageLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end) {
  return StageInLanes<Avx2Lane>(in, end, out, fill_end);
}

ScannedRun ScanLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before) {
  return ScanInVectors<32>(in, end, before);
}

StagedRunOf<char16_t> StageUnitLineEndsAvx2(const char16_t* in, const char16_t* end, char16_t* out,
                                            const char16_t* fill_end) {
  return StageInLanes<Avx2UnitLane>(in, end, out, fill_end);
}

ScannedRun ScanUnitLineEndsAvx2(const char16_t* in, const char16_t* end, char16_t before) {
  return ScanInVectors<32>(in, end, before);
}

FT_LINE_END_TARGET_END
