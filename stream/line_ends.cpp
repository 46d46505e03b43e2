#include "stream/line_ends.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ReadRun MoveReadRunPortable(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
    line_feeds += *in == kLineFeed ? 1 : 0;
    zero_byte = zero_byte || *in == kZeroByte;
    *out = *in;
  }
  return {in, out, line_feeds, zero_byte};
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

#if defined(__SSE2__)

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

bool LineEndsUseSse2() { return true; }

ReadRun MoveReadRun(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndMark));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i zero = _mm_setzero_si128();
  __m128i zeros_seen = zero;
  std::int64_t line_feeds = 0;
  // Until the first CR LF nothing moves, and only looking is needed. Once
  // bytes move down by a lane or more, a lane's store cannot reach bytes not
  // yet loaded; in between (the first few lines) the portable loop moves them.
  const bool in_place = out == in;
  if (in_place || in - out >= kLane) {
    while (end - in >= kLane) {
      const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      if (!in_place) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane);
      const auto stops = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(lane, cr), _mm_cmpeq_epi8(lane, mark))));
      const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, lf)));
      const auto zeros = _mm_cmpeq_epi8(lane, zero);
      if (stops != 0) {
        const auto at = static_cast<unsigned>(std::countr_zero(stops));
        line_feeds += CountBits(feeds & BelowBit(at));
        const bool zero_byte = _mm_movemask_epi8(zeros_seen) != 0 ||
                               (static_cast<unsigned>(_mm_movemask_epi8(zeros)) & BelowBit(at)) != 0;
        return {in + at, out + at, line_feeds, zero_byte};
      }
      zeros_seen = _mm_or_si128(zeros_seen, zeros);
      line_feeds += CountBits(feeds);
      in += kLane;
      out += kLane;
    }
  }
  const ReadRun rest = MoveReadRunPortable(in, end, out);
  return {rest.stop, rest.out, line_feeds + rest.line_feeds,
          _mm_movemask_epi8(zeros_seen) != 0 || rest.zero_byte};
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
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

#else

bool LineEndsUseSse2() { return false; }

ReadRun MoveReadRun(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  return MoveReadRunPortable(in, end, out);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return StageLineEndsPortable(in, end, out, fill_end);
}

#endif
