// The byte loops beneath text mode's two translations, each in a portable
// form and, where the build chooses them, in lane forms that look at 16
// bytes at a time with SSE2, which every x86-64 processor has, 32 (and 64)
// at a time with AVX2 where the processor has it, and 64 (32 for the
// staging) at a time with AVX-512 where the processor has byte compression
// and expansion; both are checked at run time. CMake chooses the lanes
// (FT_LINE_END_LANES, reported at the configure step) and defines
// FT_LINE_END_LANES_SSE2, FT_LINE_END_LANES_AVX2 and FT_LINE_END_LANES_AVX512
// for them. Every form gives the same results; the plain names run the
// fastest one built that the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEndMark = 0x1A;
inline constexpr std::uint8_t kZeroByte = 0x00;
inline constexpr std::uint8_t kPercent = 0x25;

enum class LineEndLanes { Portable, Sse2, Avx2, Avx512 };

// The form the plain names below run, and its name as CMake spells it.
LineEndLanes LineEndLanesInUse();
const char* LineEndLanesName(LineEndLanes lanes);
#if FT_LINE_END_LANES_AVX2
// Whether this processor runs the AVX2 forms (checked once).
bool LineEndsCpuHasAvx2();
#endif
#if FT_LINE_END_LANES_AVX512
// Whether this processor runs the AVX-512 forms: byte masks, compression and
// expansion (AVX-512 BW, VL and VBMI2) and bit deposit and extract (BMI2),
// checked once.
bool LineEndsCpuHasAvx512();
#endif

// --- reading ------------------------------------------------------------------

struct CompactedRun {
  const std::uint8_t* stop;  // `end`, a 1A, or a CR that is the last byte before `end`
  std::uint8_t* out;         // just past the bytes stored
  std::int64_t line_feeds;   // LFs among the bytes stored
  bool zero_byte;            // whether a zero byte was among them
  // Where the `%` bytes among them lie: none stored below `percent_from` or
  // at `percent_to` and beyond; both null when there were none. The portable
  // form gives the first `%` and just past the last; the lane forms may widen
  // that to the output of the lanes that held them (at most 64 bytes each way).
  std::uint8_t* percent_from;
  std::uint8_t* percent_to;
};

// Stores the bytes from `in` on at `out`, which is at or below `in` in the
// same block, each CR LF pair as its LF (any other CR as it is), up to `end`,
// the first 1A, or a CR that is the last byte before `end` (whose partner,
// if any, is still to be read). Counts the LFs stored, notes a zero byte,
// which text never has, and notes where the `%` bytes went. Bytes between the new `out` and `stop`
// may be overwritten.
CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out);
CompactedRun CompactLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                     std::uint8_t* out);
#if FT_LINE_END_LANES_SSE2
CompactedRun CompactLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end,
                                 std::uint8_t* out);
#endif
#if FT_LINE_END_LANES_AVX2
CompactedRun CompactLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end,
                                 std::uint8_t* out);
#endif
#if FT_LINE_END_LANES_AVX512
CompactedRun CompactLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end,
                                   std::uint8_t* out);
#endif

// --- writing ------------------------------------------------------------------

// The staging area must have this many bytes beyond `fill_end` for the
// 16-byte stores; nothing staged ever lands there.
inline constexpr std::size_t kStagingSlack = 16;

struct StagedRun {
  const std::uint8_t* in;  // just past the source bytes taken
  std::uint8_t* out;       // just past the bytes staged
};

// Stages source bytes from `in` to `out`, each LF as CR LF, taking the next
// byte while the source lasts and `out` is below `fill_end`.
StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end);
StagedRun StageLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                                const std::uint8_t* fill_end);
#if FT_LINE_END_LANES_SSE2
StagedRun StageLineEndsSse2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end);
#endif
#if FT_LINE_END_LANES_AVX512
StagedRun StageLineEndsAvx512(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                              const std::uint8_t* fill_end);
#endif
#if FT_LINE_END_LANES_AVX2
StagedRun StageLineEndsAvx2(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                            const std::uint8_t* fill_end);
#endif
