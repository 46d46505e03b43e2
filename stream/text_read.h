// The whole file read in one go, and what the read found, in one record:
// the template in file form (file_form.h), how many of its LFs go back to
// the file as CR LF, where its `%` units lie, and whether it is the file's
// whole content, as a text read of it would be. The run asks for it once.
#pragma once

#include <cstdint>

#include "stream/file_form.h"
#include "stream/fill_file.h"

// Whether the text is the file's whole content, which a rewrite needs:
// otherwise the units it missed would be lost or garbled.
enum class ReadCoverage : std::uint8_t {
  Whole,        // the text is the whole file
  ReadFailed,   // a move or a read failed
  FileChanged,  // the file was cut short or grew while it was read
  EndMark,      // a 1A ended the read before the file's end
  ZeroByte,     // a zero unit, which text never has, ended the text early
};
// The last outcome: a new one goes before it, or becomes it.
inline constexpr ReadCoverage kLastReadCoverage = ReadCoverage::ZeroByte;

// Where the `%` units lie among the units read: none below `from` nor at
// `to` or beyond, and {0, 0} when there are none. The directives are
// searched for there alone.
struct PercentSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// The places of the `%` units, as the read found them in the stretches its
// scan said held one, while each was still in the cache: every `%` below
// offset `to` lies at one of the `count` offsets at `at`, in order. Kept in
// a block of the memory role, taken at the first `%` of a file of
// kKeepPercentPlacesFrom bytes or more, for at most one `%` in
// kBytesPerPercentPlace bytes of the file: past as many, or without the
// block, `to` stays where they ended and the passes search from there.
struct PercentPlaces {
  std::int32_t* at = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int64_t to = 0;
  bool stopped = false;  // the block was not had or has filled: no more are kept
};
inline constexpr std::int32_t kKeepPercentPlacesFrom = std::int32_t{256} << 10;
inline constexpr std::int32_t kBytesPerPercentPlace = 64;

// The read's result over code units of type `Unit`.
template <class Unit>
struct TextRead {
  const Unit* units = nullptr;  // the text, ended by a zero unit
  std::int64_t size = 0;        // the units of the text, the zero unit not counted
  // The lone LFs among them, which the write turns into CR LF.
  std::int64_t line_feeds = 0;
  LineEndMap line_ends{};  // the stretches whose LFs need a look
  PercentSpan percents{};  // where the `%` units lie
  PercentPlaces places{};  // the block is the caller's to give back (Memory::Release)
  ReadCoverage coverage = ReadCoverage::Whole;
  std::int64_t stopped_at = 0;   // EndMark, ZeroByte: the offset of the unit that did
  std::uint32_t error_code = 0;  // the platform's code for a failed move or read, if kept
};

// Moves to the start of the file and reads `measured` bytes of it into
// `buffer`, which holds at least `measured` bytes and one unit more, in
// file form: its units as they lie on disk, read in stretches of
// kFileFormStretch bytes (a short read goes on until the stretch is whole
// or the file ends), each put into the machine's byte order (a UTF-16
// file's units) and scanned for the lone LFs, the `%` units, a 1A and a
// zero unit while it is still in the cache. Positions are in units.
// The coverage rules are a text read's: the first 1A or zero unit (a zero
// unit before a 1A named instead) refuses the template, and so does a file
// that changed while it was read: cut short, or grown (one more read at the
// end of a disk file must find nothing; its byte goes to the spare unit).
// A device or pipe measures no bytes, so its read is empty either way.
template <class Unit>
TextRead<Unit> ReadWholeFile(FillFileOf<Unit>* fill, Unit* buffer, std::int32_t measured);

// The length on the file, in bytes, of `units` units holding `line_feeds`
// LFs that text mode writes as CR LF.
template <class Unit = std::uint8_t>
std::int64_t TextLengthOnFile(std::int64_t units, std::int64_t line_feeds) {
  return (units + line_feeds) * static_cast<std::int64_t>(sizeof(Unit));
}
