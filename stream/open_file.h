// The open file beneath both the stream and its text mode: the record (the
// platform handle, the file's kind, the text-mode state of the reads) and
// its life cycle: open, kind, the lock between fills, the final 1A's
// removal, the limits and the claim of room, the cut, and the close.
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
  bool ready = false;           // the open is complete: locked (where it can be), 1A removed
  bool fill_locked = false;     // the lock between fills is held; given up at the close
  // The LFs among the bytes that reads have stored, counted as the line
  // ends are translated, and whether a zero byte was among them; the stream
  // starts both anew at each move.
  std::int64_t line_feeds_read = 0;
  bool zero_byte_read = false;
  // The bytes the reads have stored since then, and where the `%` bytes
  // among them lie: none below offset `percents_from` or at `percents_to`
  // and beyond (both 0 when there were none).
  std::int64_t bytes_stored = 0;
  std::int64_t percents_from = 0;
  std::int64_t percents_to = 0;
  // The bytes the file has taken from writes since the open, as they lie in
  // it (each LF as CR LF); where the first write that failed or fell short
  // left off (-1 while none has); and whether that one fell short without
  // an error.
  std::int64_t bytes_taken = 0;
  std::int64_t broke_off_at = -1;
  bool write_cut_short = false;
};

// Why an open did not give a ready file.
enum class OpenError : std::uint8_t {
  None,
  NoPath,        // a null or empty path
  NotOpened,     // the platform refused the file (system_error says why)
  UnknownType,   // the platform could not tell what the file is
  FillLockBusy,  // another fill holds the file: it is open, not ready
  EndMark,       // the final 1A could not be looked for or removed
};

struct OpenFailure {
  OpenError error = OpenError::None;
  std::uint32_t system_error = 0;  // the platform's code, where it gave one
  // Whether the platform's codes are wanted: reading one is a platform call
  // of its own, made only for a caller that will report it.
  bool keep_codes = false;
};

// Opens an existing file for reading and writing, sharing both, and sorts
// out its kind; then goes on as CompleteOpen does. False when it could not
// be opened (nothing is left open then); when another fill holds the file,
// true with why->error FillLockBusy: the file is open but not ready.
bool OpenFileForFill(Platform& os, const PathChar* path, OpenFile& file, OpenFailure* why);
// On a disk file, tries the lock between fills once (a file system that
// cannot lock at all is filled unlocked) and, once it is held, removes a
// final 1A. True when the file is ready; otherwise `why` says whether the
// lock is still busy or the open failed (then close the file).
bool CompleteOpen(OpenFile& file, OpenFailure* why);
// Gives the lock up, then the handle; false when the platform close failed.
bool CloseOpenFile(OpenFile& file);

// Whether the file can be written up to `length` bytes (Platform::CheckRoom).
bool FileHasRoom(OpenFile& file, std::int64_t length);
// Claims room for `length` bytes (Platform::Reserve).
bool ReserveFile(OpenFile& file, std::int64_t length);
// Cuts the file to `length` bytes and moves back to where it was. Leaves the
// end-mark flag alone, since the read position ends up unchanged.
CutResult CutFile(OpenFile& file, std::int64_t length);
