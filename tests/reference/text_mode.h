// The reference text mode beneath the reference TextStream: CR LF read as
// LF with the first 1A ending the data, what the reads note about the units
// they store, and LF written as CR LF through a staging area of 5120 units.
// The fill never translates (it reads and writes the file as it lies,
// stream/file_form.h); the tests hold it to this model of the text-mode
// rules. The unit is a byte, or the
// 16-bit unit of a UTF-16 file (the template argument; bytes by default),
// put into the machine's byte order as it is read and back into the file's
// as it is written.
#pragma once

#include <cstdint>

#include "stream/open_file.h"

inline constexpr std::uint32_t kStagingSize = 5120;

// What reads note about the bytes they store, as the line ends are
// translated, so that a caller holding those bytes need not look at every
// one again. The reader chooses the byte whose places are noted and starts
// the notes anew where its reads start anew.
struct ReadNotes {
  std::uint8_t noted_byte = 0;  // any byte but CR, LF and 1A
  std::int64_t line_feeds = 0;  // the LFs among the bytes stored
  bool zero_byte = false;       // whether a zero byte was among them
  std::int64_t bytes_stored = 0;
  // Where the noted bytes among them lie: none below offset `noted_from` or
  // at `noted_to` and beyond (both 0 when there were none).
  std::int64_t noted_from = 0;
  std::int64_t noted_to = 0;
};

// The notes started anew, still for the same noted byte.
inline void StartReadNotes(ReadNotes& notes) { notes = ReadNotes{notes.noted_byte}; }

// Units stored, 0 at end of data, -1 on failure, with `notes` brought up to
// date for the units stored. `size` counts units, of at most 2^31 - 1 bytes.
template <class Unit = std::uint8_t>
std::int32_t ReadText(OpenFile& file, void* destination, std::uint32_t size, ReadNotes& notes);
// `size` when every unit was written; otherwise fewer, or -1.
template <class Unit = std::uint8_t>
std::int32_t WriteText(OpenFile& file, const void* source, std::uint32_t size);
