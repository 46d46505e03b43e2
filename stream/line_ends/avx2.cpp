// The AVX2 form of the line-end loops: lanes of 32 bytes through
// lane_loops.h, with steps for whole 64-byte blocks in front of them (a
// common block's pairs taken lane by lane, a block dense with line ends 8
// bytes at a time through shuffle tables), finishing with its leftovers'
// form (SSE2); and its 16-bit path, lanes of 16 units of a UTF-16 file,
// finishing with the SSE2 form's.
// Checked at run time: only a processor with AVX2 runs it.
#include <immintrin.h>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/target.h"
#include "stream/line_ends/rare_bytes.h"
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

// The rare bytes' row (rare_bytes.h) in both halves of a lane.
__m256i RareRowLanes(std::uint8_t noted) {
  const RareRow row = RareRowFor(noted);
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row.places)));
}

// Whether a lane holds a zero byte, a 1A or the noted byte.
__m256i RareBytes(__m256i by_low_bits, __m256i lane) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(by_low_bits, lane), lane);
}

// Blocks with more line ends than this take the shuffle tables below, a
// step for every 8 bytes; sparser ones a step for every line end.
constexpr int kDenseLineEnds = 8;

// Shuffles for 8 bytes at a time, indexed by an 8-bit mask: `keep[mask]`
// gathers the bytes whose bits are set to the front; `stage[mask]` spreads
// 8 source bytes, followed by 8 CRs, so that each byte whose bit is set (an
// LF) gets a CR before it. Built on first use, in memory that starts out
// zero: as constants they would take 6 KB of the program's file.
struct ShuffleTables {
  std::uint8_t keep[256][8];
  std::uint8_t stage[256][16];
};

bool BuildShuffles(ShuffleTables& tables) {
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    unsigned staged = 0;
    for (std::uint8_t at = 0; at < 8; ++at) {
      if ((mask >> at & 1u) != 0) {
        tables.keep[mask][kept++] = at;
        tables.stage[mask][staged++] = 8;  // one of the CRs
      }
      tables.stage[mask][staged++] = at;
    }
    while (kept < 8) tables.keep[mask][kept++] = 0x80;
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

// Compacts 64 bytes 8 at a time, keeping the bytes whose bits are set in
// `keep`. Each store of 8 bytes lands at or below the bytes just loaded, so
// the output may trail the input by any distance.
void KeepBytes(const std::uint8_t* in, std::uint8_t*& out, std::uint64_t keep) {
  const ShuffleTables& tables = Shuffles();
  for (int eighth = 0; eighth < 8; ++eighth, in += 8) {
    const auto mask = static_cast<std::uint8_t>(keep >> (8 * eighth));
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tables.keep[mask]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
    out += __builtin_popcount(mask);
  }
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

// Compacts a common 64-byte block, one without a zero byte, a 1A or a noted byte,
// with the output a lane or more behind: both lanes are stored whole, each
// after the other's pairs are taken, then the bytes after each pair's CR
// again one byte further down. The loads reach 96 bytes past `in`, and no
// store reaches the next block. Returns false, having stored nothing, for
// any other block.
bool CompactCommonBlock(const std::uint8_t*& in, std::uint8_t*& out, std::int64_t& line_feeds,
                        __m256i rare_row) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kWideLane));
  const __m256i rare = _mm256_or_si256(RareBytes(rare_row, low), RareBytes(rare_row, high));
  if (_mm256_testz_si256(rare, rare) == 0) return false;
  const std::uint64_t feeds = BlockMask(low, high, kLineFeed);
  const std::uint64_t next_is_feed = in[2 * kWideLane] == kLineFeed ? 1 : 0;
  const std::uint64_t pairs =
      BlockMask(low, high, kCarriageReturn) & (feeds >> 1 | next_is_feed << 63);
  line_feeds += static_cast<std::int64_t>(__builtin_popcountll(feeds));
  if (__builtin_popcountll(pairs) > kDenseLineEnds) {
    KeepBytes(in, out, ~pairs);
    in += 2 * kWideLane;
    return true;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  for (auto low_pairs = static_cast<std::uint32_t>(pairs); low_pairs != 0;
       low_pairs &= low_pairs - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(low_pairs));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 1)));
    --out;
  }
  out += kWideLane;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), high);
  for (auto high_pairs = static_cast<std::uint32_t>(pairs >> 32); high_pairs != 0;
       high_pairs &= high_pairs - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(high_pairs));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + at),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kWideLane + at + 1)));
    --out;
  }
  out += kWideLane;
  in += 2 * kWideLane;
  return true;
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

// Made only for a noted byte that the rare bytes' row holds.
struct Avx2Lane {
  using Bytes = __m256i;
  using Bits = std::uint32_t;  // a bit for each byte, side by side (movemask)
  static constexpr std::ptrdiff_t kWidth = kWideLane;
  static constexpr int kBitsPerByte = 1;
  std::uint8_t noted;
  __m256i rare_row;

  explicit Avx2Lane(std::uint8_t noted_byte)
      : noted(noted_byte), rare_row(RareRowLanes(noted_byte)) {}
  Bytes Noted() const { return Splat(noted); }

  static Bytes Load(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static void Store(std::uint8_t* at, Bytes bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
  }
  static Bytes Splat(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm256_cmpeq_epi8(a, b); }
  static Bytes Max(Bytes a, Bytes b) { return _mm256_max_epu8(a, b); }
  static Bytes AndNot(Bytes a, Bytes b) { return _mm256_andnot_si256(a, b); }
  static Bits Mask(Bytes bytes) { return WideMask(bytes); }
  static std::int64_t CountBits(Bits mask) { return __builtin_popcount(mask); }

  // A common block, with the output a lane or more behind and the look
  // past the block within the bytes given.
  bool CompactBlock(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
                    std::int64_t& line_feeds) const {
    return in - out >= kWideLane && end - in >= 3 * kWideLane &&
           CompactCommonBlock(in, out, line_feeds, rare_row);
  }
  // A block stages at most 128 bytes, so with this much room every byte of
  // it is taken while `out` is below `fill_end`.
  static void StageBlocks(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
                          const std::uint8_t* fill_end) {
    while (end - in >= 4 * kWideLane && fill_end - out >= 6 * kWideLane) StageBlock(in, out);
  }
  CompactedRun CompactRest(const std::uint8_t* in, const std::uint8_t* end,
                           std::uint8_t* out) const {
    return CompactLeftoversOfAvx2(in, end, out, noted);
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
  char16_t noted;

  explicit Avx2UnitLane(char16_t noted_unit) : noted(noted_unit) {}
  Bytes Noted() const { return Splat(noted); }

  static Bytes Load(const char16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static void Store(char16_t* at, Bytes units) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), units);
  }
  static Bytes Splat(char16_t unit) { return _mm256_set1_epi16(static_cast<short>(unit)); }
  static Bytes Equal(Bytes a, Bytes b) { return _mm256_cmpeq_epi16(a, b); }
  static Bytes Max(Bytes a, Bytes b) { return _mm256_max_epu16(a, b); }
  static Bytes AndNot(Bytes a, Bytes b) { return _mm256_andnot_si256(a, b); }
  static std::uint32_t Mask(Bytes units) {
    const __m256i packed = _mm256_packs_epi16(units, _mm256_setzero_si256());
    return WideMask(_mm256_permute4x64_epi64(packed, 0xD8)) & 0xFFFFu;
  }
  static std::int64_t CountBits(std::uint32_t mask) { return __builtin_popcount(mask); }

  static bool CompactBlock(const char16_t*&, const char16_t*, char16_t*&, std::int64_t&) {
    return false;
  }
  // A block stages at most 64 units and stores 96 past `out`: with this
  // much room every unit of it is taken while `out` is below `fill_end`.
  static void StageBlocks(const char16_t*& in, const char16_t* end, char16_t*& out,
                          const char16_t* fill_end) {
    while (end - in >= 4 * kWidth && fill_end - out >= 6 * kWidth) StageUnitBlock(in, out);
  }
  CompactedRunOf<char16_t> CompactRest(const char16_t* in, const char16_t* end,
                                       char16_t* out) const {
    return CompactUnitLineEndsSse2(in, end, out, noted);
  }
  static StagedRunOf<char16_t> StageRest(const char16_t* in, const char16_t* end, char16_t* out,
                                         const char16_t* fill_end) {
    return StageUnitLineEndsSse2(in, end, out, fill_end);
  }
};

}  // namespace

// A noted byte that the rare bytes' row cannot hold goes to the leftovers'
// form whole.
CompactedRun CompactLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                                 std::uint8_t noted) {
  if (!RareRowHolds(noted)) return CompactLeftoversOfAvx2(in, end, out, noted);
  return CompactInLanes<Avx2Lane>(in, end, out, noted);
}

StagedRun StageLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end) {
  return StageInLanes<Avx2Lane>(in, end, out, fill_end);
}

ScannedRun ScanLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before,
                            std::uint8_t noted) {
  return ScanInVectors<32>(in, end, before, noted);
}

CompactedRunOf<char16_t> CompactUnitLineEndsAvx2(const char16_t* in, const char16_t* end,
                                                 char16_t* out, char16_t noted) {
  return CompactInLanes<Avx2UnitLane>(in, end, out, noted);
}

StagedRunOf<char16_t> StageUnitLineEndsAvx2(const char16_t* in, const char16_t* end, char16_t* out,
                                            const char16_t* fill_end) {
  return StageInLanes<Avx2UnitLane>(in, end, out, fill_end);
}

ScannedRun ScanUnitLineEndsAvx2(const char16_t* in, const char16_t* end, char16_t before,
                                char16_t noted) {
  return ScanInVectors<32>(in, end, before, noted);
}

FT_LINE_END_TARGET_END
