// The loops beneath text mode's two translations, as the stream calls them:
// the read's compaction (CR LF to LF in place) and the write's staging (LF
// to CR LF), over code units of 8 bits (bytes) or 16 bits (a UTF-16 file's
// units, in the machine's byte order); and the look at a file's bytes as
// they lie, which tells whether the two would give them back as they were.
// Bytes run the fastest form of stream/line_ends/forms.h that the build has
// and the processor runs, and so do 16-bit units where the form has a
// 16-bit path. Every form gives the same results.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEndMark = 0x1A;
inline constexpr std::uint8_t kZeroByte = 0x00;

// --- reading ------------------------------------------------------------------

template <class Unit>
struct CompactedRunOf {
  const Unit* stop;         // `end`, a 1A, or a CR that is the last unit before `end`
  Unit* out;                // just past the units stored
  std::int64_t line_feeds;  // LFs among the bytes stored
  bool zero_byte;           // whether a zero byte was among them
  // Where the noted bytes among them lie: none stored below `noted_from` or
  // at `noted_to` and beyond; both null when there were none. The portable
  // form gives the first noted byte and just past the last; the lane forms
  // may widen that to the output of the lanes that held them (each form's
  // reach is in its row of the table).
  Unit* noted_from;
  Unit* noted_to;
};
using CompactedRun = CompactedRunOf<std::uint8_t>;

// Stores the bytes from `in` on at `out`, which is at or below `in` in the
// same block, each CR LF pair as its LF (any other CR as it is), up to `end`,
// the first 1A, or a CR that is the last byte before `end` (whose partner,
// if any, is still to be read). Counts the LFs stored, notes a zero byte,
// which text never has, and notes where the bytes equal to `noted` went (the
// caller's choice: any byte but CR, LF and 1A, which the translation itself
// takes). Bytes between the new `out` and `stop` may be overwritten.
CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             std::uint8_t noted);
// The same over 16-bit units, each a character's unit in the machine's
// byte order; `noted` is a unit below 0x80.
CompactedRunOf<char16_t> CompactLineEnds(const char16_t* in, const char16_t* end, char16_t* out,
                                         char16_t noted);

// --- looking ------------------------------------------------------------------

// What a stretch of a file holds, as its bytes lie on disk. A lone LF is one
// whose byte before is not a CR: text mode's read keeps it as it is and its
// write turns it into CR LF, so it is the one line end that does not come
// back as it was. Every other byte, a CR LF pair's LF, a lone CR and the CR
// of CR CR LF included, does.
struct ScannedRun {
  std::int64_t lone_line_feeds;
  std::int64_t paired_line_feeds;  // LFs that follow a CR
  bool noted;                      // whether the noted byte is among the bytes
  bool end_mark;                   // a 1A
  bool zero_byte;
};

// Looks at the bytes from `in` to `end` without changing them; `before` is
// the byte just before `in` in the file (anything but a CR at its start).
ScannedRun ScanLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before,
                        std::uint8_t noted);
// The same over 16-bit units in the machine's byte order, by the same rule
// in units: a lone LF is one whose unit before is not a CR.
ScannedRun ScanLineEnds(const char16_t* in, const char16_t* end, char16_t before, char16_t noted);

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
