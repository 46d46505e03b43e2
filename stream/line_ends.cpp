#include "stream/line_ends.h"

#include <bit>
#include <cstring>

#if FT_LINE_END_LANES_SSE2
#if !defined(__SSE2__)
#error "FT_LINE_END_LANES chose SSE2 lanes for a target without SSE2"
#endif
#include <emmintrin.h>
#endif
#if FT_LINE_END_LANES_AVX2
#if !FT_LINE_END_LANES_SSE2
#error "FT_LINE_END_LANES chose AVX2 lanes without the SSE2 ones they finish with"
#endif
#include <immintrin.h>
#endif
#if FT_LINE_END_LANES_AVX512 && !FT_LINE_END_LANES_AVX2
#error "FT_LINE_END_LANES chose AVX-512 lanes without the AVX2 ones they finish with"
#endif

namespace {

// Takes the byte at a CR that is not the last one: a CR LF pair gives its
// LF, a lone CR stays. Returns the LFs stored (0 or 1).
std::int64_t TakeCarriageReturn(const std::uint8_t*& in, std::uint8_t*& out) {
  const bool pair = in[1] == kLineFeed;
  *out++ = pair ? kLineFeed : kCarriageReturn;
  in += pair ? 2 : 1;
  return pair ? 1 : 0;
}

bool EndsCompaction(const std::uint8_t* in, const std::uint8_t* end) {
  return in == end || *in == kEndMark || in + 1 == end;
}

// Where the `%` bytes stored so far lie (see CompactedRun).
struct PercentNotes {
  std::uint8_t* from = nullptr;
  std::uint8_t* to = nullptr;
  // `%` bytes were stored from `first` on, below `past`, later than any before.
  void Note(std::uint8_t* first, std::uint8_t* past) {
    if (from == nullptr) from = first;
    to = past;
  }
};

// Moves bytes one by one up to the next CR or 1A, or `end`.
void MoveBytes(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
               std::int64_t& line_feeds, bool& zero_byte, PercentNotes& percents) {
  for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
    line_feeds += *in == kLineFeed ? 1 : 0;
    zero_byte = zero_byte || *in == kZeroByte;
    if (*in == kPercent) percents.Note(out, out + 1);
    *out = *in;
  }
}

}  // namespace

CompactedRun CompactLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                     std::uint8_t* out) {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  PercentNotes percents;
  for (;;) {
    MoveBytes(in, end, out, line_feeds, zero_byte, percents);
    if (EndsCompaction(in, end)) {
      return {in, out, line_feeds, zero_byte, percents.from, percents.to};
    }
    line_feeds += TakeCarriageReturn(in, out);
  }
}

StagedRun StageLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                                const std::uint8_t* fill_end) {
  while (in != end && out < fill_end) {
    // Bytes other than LF stage one for one, so this many can be taken
    // before the pass is full; an LF within them still has room for its CR.
    const auto left = static_cast<std::size_t>(end - in);
    const auto room = static_cast<std::size_t>(fill_end - out);
    const std::size_t window = left < room ? left : room;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in, kLineFeed, window));
    const std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - in) : window;
    std::memcpy(out, in, run);
    out += run;
    in += run;
    if (lf == nullptr) break;  // the source or the pass has run out
    out[0] = kCarriageReturn;
    out[1] = kLineFeed;
    out += 2;
    ++in;
  }
  return {in, out};
}

const char* LineEndLanesName(LineEndLanes lanes) {
  switch (lanes) {
    case LineEndLanes::Sse2:
      return "sse2";
    case LineEndLanes::Avx2:
      return "avx2";
    case LineEndLanes::Avx512:
      return "avx512";
    case LineEndLanes::Portable:
      break;
  }
  return "portable";
}

#if FT_LINE_END_LANES_SSE2

namespace {

constexpr std::ptrdiff_t kLane = 16;

// The set bits of a 16-bit mask; LFs are rare in a lane, so the loop seldom
// turns (the popcount instruction is not part of the x86-64 baseline).
std::int64_t CountBits(unsigned mask) {
  std::int64_t bits = 0;
  for (; mask != 0; mask &= mask - 1) ++bits;
  return bits;
}

unsigned BelowBit(unsigned index) { return (1u << index) - 1u; }

}  // namespace

CompactedRun CompactLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end,
                                 std::uint8_t* out) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndMark));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i zero = _mm_setzero_si128();
  const __m128i percent = _mm_set1_epi8(static_cast<char>(kPercent));
  // CR, LF, 1A and zero all lie below 0x1B: a lane without such bytes or a
  // `%`, as most lanes of text are, needs no closer look.
  const __m128i plain_from = _mm_set1_epi8(static_cast<char>(kEndMark + 1));
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  PercentNotes percents;
  for (;;) {
    while (end - in >= kLane) {
      // The lane is loaded before anything is stored, and the output never
      // passes the input, so a whole lane can go down by any distance: its
      // store lands on bytes already taken or in the lane itself.
      const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const std::ptrdiff_t distance = in - out;
      const __m128i plain = _mm_cmpeq_epi8(_mm_max_epu8(lane, plain_from), lane);
      const __m128i percent_at = _mm_cmpeq_epi8(lane, percent);
      if (_mm_movemask_epi8(_mm_andnot_si128(percent_at, plain)) != 0xFFFF) {
        const auto percent_bits = static_cast<unsigned>(_mm_movemask_epi8(percent_at));
        std::uint8_t* const lane_out = out;
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, cr)));
        const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, mark)));
        if (distance >= kLane && marks == 0 && end - in >= 2 * kLane) {
          // A lane or more apart, the lane's CR LF pairs are taken within it:
          // the lane is stored whole, then the bytes after each pair's CR
          // again one byte further down. Those loads reach 16 bytes past
          // the CR, and every store lands below the bytes still to load.
          const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
          auto pairs = crs & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(after, lf)));
          line_feeds +=
              CountBits(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, lf))));
          zero_byte = zero_byte || _mm_movemask_epi8(_mm_cmpeq_epi8(lane, zero)) != 0;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
          for (; pairs != 0; pairs &= pairs - 1) {
            const auto at = static_cast<unsigned>(std::countr_zero(pairs));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1)));
            --out;
          }
          in += kLane;
          out += kLane;
          if (percent_bits != 0) percents.Note(lane_out, out);
          continue;
        }
        const unsigned stops = crs | marks;
        const unsigned taken =
            stops != 0 ? BelowBit(static_cast<unsigned>(std::countr_zero(stops))) : 0xFFFFu;
        line_feeds +=
            CountBits(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, lf))) & taken);
        zero_byte =
            zero_byte ||
            (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, zero))) & taken) != 0;
        if ((percent_bits & taken) != 0) {
          percents.Note(lane_out, lane_out + (stops != 0 ? std::countr_zero(stops) : kLane));
        }
        if (stops != 0) {
          // Only the bytes below the stop go down. A whole store would
          // overwrite the bytes from the stop on while they are less than a
          // lane away, so then they are moved on their own.
          const auto at = static_cast<unsigned>(std::countr_zero(stops));
          if (distance >= kLane) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
          } else if (distance != 0 && at != 0) {
            std::memmove(out, in, at);
          }
          in += at;
          out += at;
          if (EndsCompaction(in, end)) {
            return {in, out, line_feeds, zero_byte, percents.from, percents.to};
          }
          line_feeds += TakeCarriageReturn(in, out);
          continue;
        }
      }
      if (distance != 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
      in += kLane;
      out += kLane;
    }
    MoveBytes(in, end, out, line_feeds, zero_byte, percents);
    if (EndsCompaction(in, end)) {
      return {in, out, line_feeds, zero_byte, percents.from, percents.to};
    }
    line_feeds += TakeCarriageReturn(in, out);
  }
}

StagedRun StageLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  // A lane stages at most 32 bytes, so with that much room every byte of it
  // is taken while `out` is below `fill_end`, as the portable loop takes it;
  // the loads behind an LF reach 15 bytes into the next lane.
  while (end - in >= 2 * kLane && fill_end - out >= 2 * kLane) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
    auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, lf)));
    // Each LF gets its CR, and the source from that LF on is stored again
    // one byte further along.
    for (; feeds != 0; feeds &= feeds - 1) {
      const auto at = static_cast<unsigned>(std::countr_zero(feeds));
      out[at] = kCarriageReturn;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 1),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)));
      ++out;
    }
    in += kLane;
    out += kLane;
  }
  return StageLineEndsPortable(in, end, out, fill_end);
}

#if FT_LINE_END_LANES_AVX2

namespace {

// Every AVX2 processor has POPCNT and BMI1 too.
#define FT_AVX2_CODE __attribute__((target("avx2,popcnt,bmi")))

constexpr std::ptrdiff_t kWideLane = 32;

FT_AVX2_CODE std::int64_t CountWideBits(std::uint32_t mask) { return __builtin_popcount(mask); }

FT_AVX2_CODE std::uint32_t WideMask(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// The mask of a 64-byte block's bytes equal to `byte`, from its two lanes.
FT_AVX2_CODE std::uint64_t BlockMask(__m256i low, __m256i high, std::uint8_t byte) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  return std::uint64_t{WideMask(_mm256_cmpeq_epi8(low, wanted))} |
         std::uint64_t{WideMask(_mm256_cmpeq_epi8(high, wanted))} << 32;
}

// The rare bytes, zero, `%` and 1A, by their low four bits: a 16-byte row of
// a lookup, as four 32-bit words (byte 5 holds the `%`, byte 10 the 1A, every
// other byte zero). Each byte of a lane is compared with the one that has its
// low four bits (a byte from 0x80 on with zero): one lookup and one
// comparison find all three.
constexpr int kRareRowWord1 = kPercent << 8;
constexpr int kRareRowWord2 = kEndMark << 16;

// Whether a lane holds a zero byte, a 1A or a `%`.
FT_AVX2_CODE __m256i RareBytes(__m256i lane) {
  const __m256i by_low_bits =
      _mm256_setr_epi32(0, kRareRowWord1, kRareRowWord2, 0, 0, kRareRowWord1, kRareRowWord2, 0);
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
FT_AVX2_CODE void KeepBytes(const std::uint8_t* in, std::uint8_t*& out, std::uint64_t keep) {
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
FT_AVX2_CODE void StageBytes(const std::uint8_t* in, std::uint8_t*& out, std::uint64_t feeds) {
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

// Compacts a common 64-byte block, one without a zero byte, a 1A or a `%`,
// with the output a lane or more behind: both lanes are stored whole, each
// after the other's pairs are taken, then the bytes after each pair's CR
// again one byte further down. The loads reach 96 bytes past `in`, and no
// store reaches the next block. Returns false, having stored nothing, for
// any other block.
FT_AVX2_CODE bool CompactCommonBlock(const std::uint8_t*& in, std::uint8_t*& out,
                                     std::int64_t& line_feeds) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kWideLane));
  const __m256i rare = _mm256_or_si256(RareBytes(low), RareBytes(high));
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

// Stages a 64-byte block: both lanes are stored, then for each LF its CR
// and the block from that LF on one byte further along. The loads reach
// 128 bytes past `in`, the stores 192 past `out`.
FT_AVX2_CODE void StageBlock(const std::uint8_t*& in, std::uint8_t*& out) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + kWideLane));
  std::uint64_t feeds = BlockMask(low, high, kLineFeed);
  if (__builtin_popcountll(feeds) > kDenseLineEnds) {
    StageBytes(in, out, feeds);
    in += 2 * kWideLane;
    return;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kWideLane), high);
  for (; feeds != 0; feeds &= feeds - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(feeds));
    out[at] = kCarriageReturn;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1 + kWideLane),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + kWideLane)));
    ++out;
  }
  in += 2 * kWideLane;
  out += 2 * kWideLane;
}

}  // namespace

bool LineEndsCpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi");
  }();
  return has;
}

// The SSE2 compaction with lanes of 32 bytes; the last few bytes go to it.
FT_AVX2_CODE CompactedRun CompactLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end,
                                              std::uint8_t* out) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(kEndMark));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i percent = _mm256_set1_epi8(static_cast<char>(kPercent));
  const __m256i plain_from = _mm256_set1_epi8(static_cast<char>(kEndMark + 1));
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  PercentNotes percents;
  while (end - in >= kWideLane) {
    // Most blocks of text take the common way; a lane at a time takes the rest.
    if (in - out >= kWideLane && end - in >= 3 * kWideLane &&
        CompactCommonBlock(in, out, line_feeds)) {
      continue;
    }
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const std::ptrdiff_t distance = in - out;
    const __m256i plain = _mm256_cmpeq_epi8(_mm256_max_epu8(lane, plain_from), lane);
    const __m256i percent_at = _mm256_cmpeq_epi8(lane, percent);
    if (WideMask(_mm256_andnot_si256(percent_at, plain)) != 0xFFFFFFFFu) {
      const std::uint32_t percent_bits = WideMask(percent_at);
      std::uint8_t* const lane_out = out;
      const std::uint32_t crs = WideMask(_mm256_cmpeq_epi8(lane, cr));
      const std::uint32_t marks = WideMask(_mm256_cmpeq_epi8(lane, mark));
      if (distance >= kWideLane && marks == 0 && end - in >= 2 * kWideLane) {
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
        std::uint32_t pairs = crs & WideMask(_mm256_cmpeq_epi8(after, lf));
        line_feeds += CountWideBits(WideMask(_mm256_cmpeq_epi8(lane, lf)));
        zero_byte = zero_byte || WideMask(_mm256_cmpeq_epi8(lane, zero)) != 0;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lane);
        for (; pairs != 0; pairs &= pairs - 1) {
          const auto at = static_cast<unsigned>(std::countr_zero(pairs));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 1)));
          --out;
        }
        in += kWideLane;
        out += kWideLane;
        if (percent_bits != 0) percents.Note(lane_out, out);
        continue;
      }
      const std::uint32_t stops = crs | marks;
      const std::uint32_t taken = stops != 0 ? (1u << std::countr_zero(stops)) - 1u : 0xFFFFFFFFu;
      line_feeds += CountWideBits(WideMask(_mm256_cmpeq_epi8(lane, lf)) & taken);
      zero_byte = zero_byte || (WideMask(_mm256_cmpeq_epi8(lane, zero)) & taken) != 0;
      if ((percent_bits & taken) != 0) {
        percents.Note(lane_out, lane_out + (stops != 0 ? std::countr_zero(stops) : kWideLane));
      }
      if (stops != 0) {
        const auto at = static_cast<unsigned>(std::countr_zero(stops));
        if (distance >= kWideLane) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lane);
        } else if (distance != 0 && at != 0) {
          std::memmove(out, in, at);
        }
        in += at;
        out += at;
        if (EndsCompaction(in, end)) {
          return {in, out, line_feeds, zero_byte, percents.from, percents.to};
        }
        line_feeds += TakeCarriageReturn(in, out);
        continue;
      }
    }
    if (distance != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lane);
    in += kWideLane;
    out += kWideLane;
  }
  CompactedRun rest = CompactLineEndsSse2(in, end, out);
  rest.line_feeds += line_feeds;
  rest.zero_byte = rest.zero_byte || zero_byte;
  if (percents.from != nullptr) {
    rest.percent_from = percents.from;
    if (rest.percent_to == nullptr) rest.percent_to = percents.to;
  }
  return rest;
}

// The SSE2 staging with lanes of 32 bytes. A lane stages at most 64 bytes
// and its stores reach 31 bytes further still, within the staging slack
// while three lanes of room are left.
FT_AVX2_CODE StagedRun StageLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end,
                                         std::uint8_t* out, const std::uint8_t* fill_end) {
  // A block stages at most 128 bytes, so with this much room every byte of
  // it is taken while `out` is below `fill_end`.
  while (end - in >= 4 * kWideLane && fill_end - out >= 6 * kWideLane) StageBlock(in, out);
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  while (end - in >= 2 * kWideLane && fill_end - out >= 3 * kWideLane) {
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lane);
    for (std::uint32_t feeds = WideMask(_mm256_cmpeq_epi8(lane, lf)); feeds != 0;
         feeds &= feeds - 1) {
      const auto at = static_cast<unsigned>(std::countr_zero(feeds));
      out[at] = kCarriageReturn;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
      ++out;
    }
    in += kWideLane;
    out += kWideLane;
  }
  return StageLineEndsSse2(in, end, out, fill_end);
}

#if FT_LINE_END_LANES_AVX512

namespace {

// AVX-512 with byte masks and byte compression and expansion (BW, VL and
// VBMI2), and the bit deposit and extract of BMI2.
#define FT_AVX512_CODE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,popcnt,bmi,bmi2")))

constexpr std::ptrdiff_t kBlock = 64;

// Compacts a 64-byte block without a zero byte or a 1A in one step: the
// CR of each CR LF pair is taken out by one compression, and the block is
// stored whole, its last bytes past the output. The store never reaches the
// next block, whatever the distance; the look at the byte after the block
// needs 65 bytes. Returns false, having stored nothing, for any other block.
FT_AVX512_CODE bool CompactBlockAvx512(const std::uint8_t*& in, std::uint8_t*& out,
                                       std::int64_t& line_feeds, PercentNotes& percents) {
  const __m512i block = _mm512_loadu_si512(in);
  // The rare bytes' lookup, as for the AVX2 lanes.
  const __m512i by_low_bits = _mm512_set4_epi32(0, kRareRowWord2, kRareRowWord1, 0);
  const __mmask64 special = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(by_low_bits, block), block);
  std::uint64_t percent_bits = 0;
  if (special != 0) {
    percent_bits = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(kPercent)));
    if ((special & ~percent_bits) != 0) return false;
  }
  const std::uint64_t feeds =
      _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(kLineFeed)));
  const std::uint64_t next_is_feed = in[kBlock] == kLineFeed ? 1 : 0;
  const std::uint64_t pairs =
      _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(kCarriageReturn))) &
      (feeds >> 1 | next_is_feed << 63);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~pairs, block));
  std::uint8_t* const block_out = out;
  out += kBlock - static_cast<std::ptrdiff_t>(__builtin_popcountll(pairs));
  in += kBlock;
  line_feeds += static_cast<std::int64_t>(__builtin_popcountll(feeds));
  if (percent_bits != 0) percents.Note(block_out, out);
  return true;
}

// Stages 32 source bytes in one step, each LF as CR LF: byte expansion puts
// the source bytes at their places in the output and a CR at every other
// place. Those places come from the LF mask: each source byte is given two
// bits, a kept 1 for itself, or for an LF a 0 (its CR) and a 1 (itself),
// and the bits not kept are squeezed out. The store reaches 64 bytes past
// `out`, the output's last bytes past the staged ones.
FT_AVX512_CODE void StageHalfBlockAvx512(const std::uint8_t*& in, std::uint8_t*& out) {
  constexpr std::uint64_t kFirstOfPairs = 0x5555555555555555u;
  constexpr std::uint64_t kSecondOfPairs = 0xAAAAAAAAAAAAAAAAu;
  const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const std::uint64_t feeds =
      _mm256_cmpeq_epi8_mask(source, _mm256_set1_epi8(static_cast<char>(kLineFeed)));
  const std::uint64_t feed_seconds = _pdep_u64(feeds, kSecondOfPairs);
  const std::uint64_t places =
      _pext_u64(_pdep_u64(~feeds, kFirstOfPairs) | feed_seconds, kFirstOfPairs | feed_seconds);
  _mm512_storeu_si512(
      out, _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(kCarriageReturn)), places,
                                   _mm512_castsi256_si512(source)));
  in += kWideLane;
  out += kWideLane + static_cast<std::ptrdiff_t>(__builtin_popcountll(feeds));
}

}  // namespace

bool LineEndsCpuHasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return LineEndsCpuHasAvx2() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  }();
  return has;
}

// Blocks of 64 bytes; a block with a zero byte or a 1A, and the last bytes,
// go to the AVX2 compaction, a block at a time.
FT_AVX512_CODE CompactedRun CompactLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end,
                                                  std::uint8_t* out) {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  PercentNotes percents;
  for (;;) {
    while (end - in > kBlock && CompactBlockAvx512(in, out, line_feeds, percents)) {
    }
    const std::uint8_t* const part_end = end - in > kBlock ? in + kBlock : end;
    const CompactedRun part = CompactLineEndsAvx2(in, part_end, out);
    line_feeds += part.line_feeds;
    zero_byte = zero_byte || part.zero_byte;
    if (part.percent_from != nullptr) percents.Note(part.percent_from, part.percent_to);
    // The end or a 1A ends the compaction; a CR that ends a block before
    // the end is taken with the next one.
    if (part_end == end || (part.stop != part_end && *part.stop == kEndMark)) {
      return {part.stop, part.out, line_feeds, zero_byte, percents.from, percents.to};
    }
    in = part.stop;
    out = part.out;
  }
}

// Halves of blocks while 64 bytes of room are left, which a half never
// outgrows; the last bytes go to the AVX2 staging.
FT_AVX512_CODE StagedRun StageLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end,
                                             std::uint8_t* out, const std::uint8_t* fill_end) {
  while (end - in >= kWideLane && fill_end - out >= 2 * kWideLane) StageHalfBlockAvx512(in, out);
  return StageLineEndsAvx2(in, end, out, fill_end);
}

#endif

LineEndLanes LineEndLanesInUse() {
#if FT_LINE_END_LANES_AVX512
  if (LineEndsCpuHasAvx512()) return LineEndLanes::Avx512;
#endif
  return LineEndsCpuHasAvx2() ? LineEndLanes::Avx2 : LineEndLanes::Sse2;
}

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
#if FT_LINE_END_LANES_AVX512
  if (LineEndsCpuHasAvx512()) return CompactLineEndsAvx512(in, end, out);
#endif
  return LineEndsCpuHasAvx2() ? CompactLineEndsAvx2(in, end, out)
                              : CompactLineEndsSse2(in, end, out);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
#if FT_LINE_END_LANES_AVX512
  if (LineEndsCpuHasAvx512()) return StageLineEndsAvx512(in, end, out, fill_end);
#endif
  return LineEndsCpuHasAvx2() ? StageLineEndsAvx2(in, end, out, fill_end)
                              : StageLineEndsSse2(in, end, out, fill_end);
}

#else

LineEndLanes LineEndLanesInUse() { return LineEndLanes::Sse2; }

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  return CompactLineEndsSse2(in, end, out);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return StageLineEndsSse2(in, end, out, fill_end);
}

#endif

#else

LineEndLanes LineEndLanesInUse() { return LineEndLanes::Portable; }

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  return CompactLineEndsPortable(in, end, out);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return StageLineEndsPortable(in, end, out, fill_end);
}

#endif
