#include "stream/line_ends.h"

#include <bit>
#include <cstring>

#if FT_LINE_END_LANES_SSE2
#if !defined(__SSE2__)
#error "FT_LINE_END_LANES chose SSE2 lanes for a target without SSE2"
#endif
#include <emmintrin.h>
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

// Moves bytes one by one up to the next CR or 1A, or `end`.
void MoveBytes(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out,
               std::int64_t& line_feeds, bool& zero_byte) {
  for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
    line_feeds += *in == kLineFeed ? 1 : 0;
    zero_byte = zero_byte || *in == kZeroByte;
    *out = *in;
  }
}

}  // namespace

CompactedRun CompactLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                     std::uint8_t* out) {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  for (;;) {
    MoveBytes(in, end, out, line_feeds, zero_byte);
    if (EndsCompaction(in, end)) return {in, out, line_feeds, zero_byte};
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
  // CR, LF, 1A and zero all lie below 0x1B: a lane without such bytes, as
  // most lanes of text are, needs no closer look.
  const __m128i plain_from = _mm_set1_epi8(static_cast<char>(kEndMark + 1));
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  for (;;) {
    while (end - in >= kLane) {
      // The lane is loaded before anything is stored, and the output never
      // passes the input, so a whole lane can go down by any distance: its
      // store lands on bytes already taken or in the lane itself.
      const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const std::ptrdiff_t distance = in - out;
      const __m128i plain = _mm_cmpeq_epi8(_mm_max_epu8(lane, plain_from), lane);
      if (_mm_movemask_epi8(plain) != 0xFFFF) {
        const auto stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(lane, cr), _mm_cmpeq_epi8(lane, mark))));
        const unsigned taken =
            stops != 0 ? BelowBit(static_cast<unsigned>(std::countr_zero(stops))) : 0xFFFFu;
        line_feeds +=
            CountBits(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, lf))) & taken);
        zero_byte =
            zero_byte ||
            (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, zero))) & taken) != 0;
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
          if (EndsCompaction(in, end)) return {in, out, line_feeds, zero_byte};
          line_feeds += TakeCarriageReturn(in, out);
          continue;
        }
      }
      if (distance != 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
      in += kLane;
      out += kLane;
    }
    MoveBytes(in, end, out, line_feeds, zero_byte);
    if (EndsCompaction(in, end)) return {in, out, line_feeds, zero_byte};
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

LineEndLanes LineEndLanesInUse() { return LineEndLanes::Sse2; }

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  return CompactLineEndsSse2(in, end, out);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return StageLineEndsSse2(in, end, out, fill_end);
}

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
