// The AVX-512 form of the line-end loops, where the processor has byte
// masks and compression: the compaction takes a 64-byte block's
// CR LF pairs out in one compression. Blocks it does not take, the last
// bytes, the staging and the look go to its leftovers' form (AVX2, its row
// in forms.h says).
// Checked at run time.
#include <immintrin.h>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/target.h"
#include "stream/line_ends/rare_bytes.h"

// Whether the processor runs the code below: x86_check_libc.cpp or
// x86_check_compiler.cpp.
FT_LINE_END_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,popcnt,bmi")

#include "stream/line_ends/scalar_steps.h"

namespace {

constexpr std::ptrdiff_t kBlock = 64;

// Compacts a 64-byte block without a zero byte or a 1A in one step (noted
// bytes are noted): the
// CR of each CR LF pair is taken out by one compression, and the block is
// stored whole, its last bytes past the output. The store never reaches the
// next block, whatever the distance; the look at the byte after the block
// needs 65 bytes. Returns false, having stored nothing, for any other block.
bool CompactBlockAvx512(const std::uint8_t*& in, std::uint8_t*& out, std::int64_t& line_feeds,
                        NotedPlaces& noted_places, __m512i rare_row, __m512i noted_bytes) {
  const __m512i block = _mm512_loadu_si512(in);
  // The rare bytes' lookup, as for the AVX2 lanes.
  const __mmask64 special = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(rare_row, block), block);
  std::uint64_t noted_bits = 0;
  if (special != 0) {
    noted_bits = _mm512_cmpeq_epi8_mask(block, noted_bytes);
    if ((special & ~noted_bits) != 0) return false;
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
  if (noted_bits != 0) noted_places.Note(block_out, out);
  return true;
}

}  // namespace

// Blocks of 64 bytes; a block with a zero byte or a 1A, and the last bytes,
// go to the leftovers' compaction, a block at a time. A noted byte that the
// rare bytes' row cannot hold goes to the leftovers' form whole.
CompactedRun CompactLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end,
                                   std::uint8_t* out, std::uint8_t noted) {
  if (!RareRowHolds(noted)) return CompactLeftoversOfAvx512(in, end, out, noted);
  const RareRow row = RareRowFor(noted);
  // The masked broadcast, with every word kept: the plain one's header
  // leaves a value undefined, which the warnings take for uninitialised.
  constexpr __mmask16 kEveryWord = 0xFFFF;
  const __m512i rare_row = _mm512_maskz_broadcast_i32x4(
      kEveryWord, _mm_load_si128(reinterpret_cast<const __m128i*>(row.places)));
  const __m512i noted_bytes = _mm512_set1_epi8(static_cast<char>(noted));
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  NotedPlaces noted_places;
  for (;;) {
    while (end - in > kBlock &&
           CompactBlockAvx512(in, out, line_feeds, noted_places, rare_row, noted_bytes)) {
    }
    const std::uint8_t* const part_end = end - in > kBlock ? in + kBlock : end;
    const CompactedRun part = CompactLeftoversOfAvx512(in, part_end, out, noted);
    line_feeds += part.line_feeds;
    zero_byte = zero_byte || part.zero_byte;
    if (part.noted_from != nullptr) noted_places.Note(part.noted_from, part.noted_to);
    // The end or a 1A ends the compaction; a CR that ends a block before
    // the end is taken with the next one.
    if (part_end == end || (part.stop != part_end && *part.stop == kEndMark)) {
      return {part.stop, part.out, line_feeds, zero_byte, noted_places.from, noted_places.to};
    }
    in = part.stop;
    out = part.out;
  }
}

// The staging is the leftovers' form's: byte expansion (32 source bytes
// and their CRs in one step) staged 17 GB/s where the AVX2 lanes stage 23
// on 10 MB of LF lines, measured on an AMD EPYC (Zen 4), whose expansion
// is slow.
StagedRun StageLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                              const std::uint8_t* fill_end) {
  return StageLeftoversOfAvx512(in, end, out, fill_end);
}

// The look reads bytes just read into the cache and writes nothing: twice
// the AVX2 form's width gains it little, and its leftovers' form does it.
ScannedRun ScanLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before,
                              std::uint8_t noted) {
  return ScanLineEndsAvx2(in, end, before, noted);
}

FT_LINE_END_TARGET_END
