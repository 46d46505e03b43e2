// The open file's life cycle beneath the stream: open, kind, the lock
// between fills, the final 1A's removal, the limits and the claim of room,
// the cut, and the close, over the record of open_file_record.h.
#pragma once

#include <cstdint>

#include "stream/open_file_record.h"

// How a cut ended. Only the setting of the end changes the file: a cut
// refused before it leaves the file untouched; once the end was set, or its
// setting failed, the file may have changed.
enum class CutResult : std::uint8_t { Cut, Untouched, Failed };
inline constexpr CutResult kLastCutResult = CutResult::Failed;

// Why an open did not give a ready file.
enum class OpenError : std::uint8_t {
  None,
  NoPath,        // a null or empty path
  NotOpened,     // the platform refused the file (system_error says why)
  UnknownType,   // the platform could not tell what the file is
  FillLockBusy,  // another fill holds the file: it is open, not ready
  EndMark,       // the final 1A could not be looked for or removed
  // A UTF-16 file (see byte_order_mark.h): no byte order mark at its start,
  // or an odd number of bytes.
  NoByteOrderMark,
  OddLength,
};
// The last outcome: a new one goes before it, or becomes it.
inline constexpr OpenError kLastOpenError = OpenError::OddLength;

struct OpenFailure {
  OpenError error = OpenError::None;
  std::uint32_t system_error = 0;  // the platform's code, where it gave one
  // Whether the platform's codes are wanted: reading one is a platform call
  // of its own, made only for a caller that will report it.
  bool keep_codes = false;
};

// The open's steps, in the order a fill takes them; each sets `why` (if
// given) to what stopped it, or to OpenError::None.
//
// Opens an existing file for reading and writing, sharing both, and sorts
// out its kind. `unit_size` 2 reads it as UTF-16. False when it could not be
// opened (nothing is left open then).
bool OpenForFill(const StreamRoles& roles, const PathChar* path, OpenFile& file, OpenFailure* why,
                 std::uint8_t unit_size = 1);
// On a disk file, tries the lock between fills once (a file system that
// cannot lock at all is filled unlocked). False, with why->error
// FillLockBusy, while another fill holds it: the caller paces the wait.
// The lock comes before the steps below, which may already change a file
// that another fill is still writing.
bool TakeFillLock(OpenFile& file, OpenFailure* why);
// A UTF-16 file's byte order mark and length, checked on the file as found
// (byte_order_mark.h), before anything is removed from it; nothing to check
// for a file of bytes. A device or pipe opened as UTF-16 has no mark.
bool CheckFileUnits(OpenFile& file, OpenFailure* why);
// On a disk file, removes one final 1A (a unit of a UTF-16 file), the
// text-mode end-of-file mark, in one cut; the file is then ready.
bool RemoveFinalCtrlZ(OpenFile& file, OpenFailure* why);
// Gives the lock up, then the handle; false when the platform close failed.
bool CloseOpenFile(OpenFile& file);

// The 32-bit platform move behind every position change: false on refusal
// (kInvalidSetFilePointer with a nonzero last error); a move that went
// through clears the end-mark flag and stores the new position's low 32 bits.
bool MoveFilePointer(OpenFile& file, std::int32_t distance, MoveMethod method,
                     std::uint32_t* new_position);

// Reads up to `want` bytes at the position into `into`, going on after a
// short read until they all came or the file ends: the bytes read, or -1
// when a read failed.
std::int64_t ReadUpTo(OpenFile& file, void* into, std::uint32_t want);

// Writes `size` bytes at the position as they are to lie in the file and
// keeps count of them in the record (NoteBytesTaken). True when the file
// took them all.
bool WriteFileBytes(OpenFile& file, const std::uint8_t* bytes, std::uint32_t size);
// Writes the `count` runs (1 to kMaxGatheredRuns, their sum below 4 GiB) at
// the position in one gathered write (Files::WriteGathered), counted as
// WriteFileBytes counts. True when the file took them all.
bool WriteFileRuns(OpenFile& file, const ByteRun* runs, std::uint32_t count, std::uint32_t size);
// Adds what a write left in the file to the record, and where the first
// one that failed (`error`) or fell short (`cut_short`) broke off.
void NoteBytesTaken(OpenFile& file, std::uint64_t written, std::uint32_t error, bool cut_short);

// Whether the file can be written up to `length` bytes (Room::CheckRoom).
bool FileHasRoom(OpenFile& file, std::int64_t length);
// Claims room for `length` bytes (Room::Reserve).
bool ReserveFile(OpenFile& file, std::int64_t length);
// Cuts the file to `length` bytes and moves back to where it was. Leaves the
// end-mark flag alone, since the read position ends up unchanged.
CutResult CutFile(OpenFile& file, std::int64_t length);
