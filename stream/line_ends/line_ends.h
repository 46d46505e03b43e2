// The loops over every unit of a fill: the read's look at a file's units as
// they lie, which tells which of its line ends a rewrite in text mode would
// change and where its `%` units are, and the writer's staging of LF as
// CR LF; over code units of 8 bits (bytes) or 16 bits (a UTF-16 file's
// units, in the machine's byte order). Bytes run the fastest form of
// stream/line_ends/forms.h that the build has and the processor runs, and
// so do 16-bit units where the form has a 16-bit path. Every form gives the
// same results.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEndMark = 0x1A;
inline constexpr std::uint8_t kZeroByte = 0x00;
// The unit that starts a directive, which the look finds for the formatter.
inline constexpr std::uint8_t kPercent = 0x25;

// --- looking ------------------------------------------------------------------

// What a stretch of a file holds, as its bytes lie on disk. A lone LF is one
// whose byte before is not a CR: text mode's read keeps it as it is and its
// write turns it into CR LF, so it is the one line end that does not come
// back as it was. Every other byte, a CR LF pair's LF, a lone CR and the CR
// of CR CR LF included, does.
struct ScannedRun {
  std::int64_t lone_line_feeds;
  std::int64_t paired_line_feeds;  // LFs that follow a CR
  bool percent;                    // whether a `%` is among the units
  bool end_mark;                   // a 1A
  bool zero_byte;
};

// Looks at the bytes from `in` to `end` without changing them; `before` is
// the byte just before `in` in the file (anything but a CR at its start).
ScannedRun ScanLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before);
// The same over 16-bit units in the machine's byte order, by the same rule
// in units: a lone LF is one whose unit before is not a CR.
ScannedRun ScanLineEnds(const char16_t* in, const char16_t* end, char16_t before);

// --- writing ------------------------------------------------------------------

// The staging area must have this many bytes beyond `fill_end` for the
// 16-byte stores; nothing staged ever lands there.
inline constexpr std::size_t kStagingSlack = 16;

template <class Unit>
struct StagedRunOf {
  const Unit* in;  // just past the source units taken
  Unit* out;       // just past the units staged
};
using StagedRun = StagedRunOf<std::uint8_t>;

// Stages source bytes from `in` to `out`, each LF as CR LF, taking the next
// byte while the source lasts and `out` is below `fill_end`.
StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end);
StagedRunOf<char16_t> StageLineEnds(const char16_t* in, const char16_t* end, char16_t* out,
                                    const char16_t* fill_end);
