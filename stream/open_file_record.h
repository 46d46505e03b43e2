// The open-file record that text mode and the open file's life cycle share:
// the platform handle, the file's kind, where the open stands, the state of
// the reads' line ends and end mark, and what the writes have left in the
// file. The life cycle itself is in open_file.h; text mode, which the life
// cycle's end-mark step reads through, needs the record alone.
#pragma once

#include <cstdint>

#include "stream/stream_roles.h"

enum class FileKind : std::uint8_t { Disk, CharDevice, Pipe };

// The open-file record: owns the platform handle.
struct OpenFile {
  StreamRoles roles;
  FileHandle handle = kInvalidHandle;
  FileKind kind = FileKind::Disk;
  bool is_open = false;
  // The file's code unit: 1 byte, or 2 for a UTF-16 file, whose units lie
  // in the other byte order than the machine's where `swap_units` is set
  // (the byte order mark says which, at the open).
  std::uint8_t unit_size = 1;
  bool swap_units = false;
  bool end_mark = false;       // a 1A stopped reading; cleared by a position move
  char16_t look_ahead = '\n';  // pipes and devices: a unit read past a final CR; LF = empty
  bool ready = false;          // the open is complete: locked (where it can be), 1A removed
  bool fill_locked = false;    // the lock between fills is held; given up at the close
  // The bytes the file has taken from writes since the open, as they lie in
  // it (each LF as CR LF); where the first write that failed or fell short
  // left off (-1 while none has); and whether that one fell short without
  // an error.
  std::int64_t bytes_taken = 0;
  std::int64_t broke_off_at = -1;
  bool write_cut_short = false;
};
