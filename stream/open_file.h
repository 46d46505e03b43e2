// The open-file record beneath both the stream and its text mode: the
// platform handle, the file's kind, and the text-mode state of the reads.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum class FileKind : std::uint8_t { Disk, CharDevice, Pipe };

// How a cut ended. Only the setting of the end changes the file: a cut
// refused before it leaves the file untouched; once the end was set, or its
// setting failed, the file may have changed.
enum class CutResult : std::uint8_t { Cut, Untouched, Failed };

// The open-file record: owns the platform handle.
struct OpenFile {
  Platform* os = nullptr;
  FileHandle handle = kInvalidHandle;
  FileKind kind = FileKind::Disk;
  bool is_open = false;
  bool text_mode = false;
  bool end_mark = false;           // a 1A stopped reading; cleared by a position move
  std::uint8_t look_ahead = '\n';  // pipes and devices: a byte read past a final CR; LF = empty
  // The reads since the last move may not show the file as it is: a look
  // past a final CR failed, or found an end that later reads went past.
  bool read_fault = false;
  bool peek_found_end = false;  // a look past a final CR found no byte
  bool fill_locked = false;     // the lock between fills is held; given up at the close
  // The LFs among the bytes that reads have stored, counted as the line
  // ends are translated, and whether a zero byte was among them; the stream
  // starts both anew at each move.
  std::int64_t line_feeds_read = 0;
  bool zero_byte_read = false;
};
