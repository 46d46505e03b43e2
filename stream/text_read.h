// The whole file read as text in one go, and what the read found, in one
// record: the text with its line ends as LF, how many LFs it holds (each goes
// back to the file as CR LF), where the noted units lie, and whether the
// text is the file's whole content. The run asks for it once.
#pragma once

#include <cstdint>

#include "stream/text_stream.h"

// Whether the text is the file's whole content, which a rewrite needs:
// otherwise the units it missed would be lost or garbled.
enum class ReadCoverage : std::uint8_t {
  Whole,        // the text is the whole file
  ReadFailed,   // a move or a read failed
  FileChanged,  // the file was cut short or grew while it was read
  EndMark,      // a 1A ended the read before the file's end
  ZeroByte,     // a zero unit, which text never has, ended the text early
};

// The read's result over code units of type `Unit`.
template <class Unit>
struct TextRead {
  const Unit* units = nullptr;  // the text, ended by a zero unit
  std::int64_t size = 0;        // the units of the text, the zero unit not counted
  std::int64_t line_feeds = 0;  // the LFs among them
  NotedSpan noted{};            // where the noted units lie (see NotedBytesRead)
  ReadCoverage coverage = ReadCoverage::Whole;
  std::int64_t stopped_at = 0;   // EndMark, ZeroByte: the offset of the unit that did
  std::uint32_t error_code = 0;  // the platform's code for a failed move or read, if kept
};

// Moves to the start of the file and reads `measured` bytes of it into
// `buffer`, which holds at least `measured` bytes and one unit more, then
// checks that what it stored is the file's whole content.
template <class Unit>
TextRead<Unit> ReadWholeText(TextStreamOf<Unit>* stream, Unit* buffer, std::int32_t measured);

// The length on the file, in bytes, of `units` units of text holding
// `line_feeds` LFs: text mode writes each LF as CR LF.
template <class Unit = std::uint8_t>
std::int64_t TextLengthOnFile(std::int64_t units, std::int64_t line_feeds) {
  return (units + line_feeds) * static_cast<std::int64_t>(sizeof(Unit));
}
