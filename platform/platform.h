// The operating-system roles that the tool calls on, behind one small
// interface. Each platform implements it in one file (posix/, win32/), which
// CMake chooses; tests substitute a scripted in-memory fake.
//
// The shapes follow the Win32 calls the stream is written against: a 32-bit
// pointer move that reports refusal as 0xFFFFFFFF plus a nonzero last error,
// reads and writes that report a byte count, and a last-error code. The POSIX
// implementation produces the same results from POSIX calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character

using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidHandle = -1;

// Results of QueryFileType, numbered as GetFileType numbers them. Any other
// nonzero value counts as a disk file.
inline constexpr std::uint32_t kFileTypeUnknown = 0;
inline constexpr std::uint32_t kFileTypeDisk = 1;
inline constexpr std::uint32_t kFileTypeChar = 2;
inline constexpr std::uint32_t kFileTypePipe = 3;

// Move origins, numbered as FILE_BEGIN, FILE_CURRENT and FILE_END.
enum class MoveMethod : std::uint32_t { Begin = 0, Current = 1, End = 2 };

// What the 32-bit pointer move returns when it may have been refused.
inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
// The largest position the 32-bit move reports. 0xFFFFFFFF itself is left
// out: it is also the refusal value, so a file of 4 GiB or more cannot have
// its last byte reached, and the open's end-mark step refuses it.
inline constexpr std::int64_t kLargest32BitPosition = 0xFFFFFFFE;

// Last-error codes the stream acts on. Every other failure is some other
// nonzero code; 0 means no error.
inline constexpr std::uint32_t kErrorNone = 0;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;    // every writer of a pipe has closed
inline constexpr std::uint32_t kErrorNegativeSeek = 131;  // a move before the file's start
inline constexpr std::uint32_t kErrorLockViolation = 33;  // another handle holds the fill lock
// Codes with this bit set carry a POSIX errno in their low bits: the bit
// that Windows leaves to applications' own codes, so that they can never be
// taken for a Windows code, nor for 0.
inline constexpr std::uint32_t kErrnoCodeBit = 0x20000000u;
// The value is not valid UTF-8 (POSIX), numbered as Windows numbers it.
inline constexpr std::uint32_t kErrorNoUnicodeTranslation = 1113;

// The command line as the tool needs it: element 1 the template file's path,
// element 2 the value as zero-ended 16-bit units. `block` is whatever
// ReleaseArguments gives back.
struct ArgumentList {
  std::int32_t count = 0;
  const PathChar* path = nullptr;   // set when count >= 2
  const char16_t* value = nullptr;  // set when count >= 3
  void* block = nullptr;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Command line. False when the split gives no argument list (on POSIX also
  // when the value is not valid UTF-8); `count` is set in any case, and so
  // is `path` where the split got that far.
  virtual bool SplitCommandLine(ArgumentList& args) = 0;
  virtual void ReleaseArguments(ArgumentList& args) = 0;

  // Memory: a block of `size` bytes, zero-filled when asked; null when it
  // cannot be had. Release(nullptr) does nothing.
  virtual void* Allocate(std::uint64_t size, bool zeroed) = 0;
  virtual void Release(void* block) = 0;

  // Opens an existing file for reading and writing, sharing reading and
  // writing with other processes, never creating it; the handle is
  // inheritable. kInvalidHandle on failure.
  virtual FileHandle OpenExisting(const PathChar* path) = 0;
  virtual std::uint32_t QueryFileType(FileHandle file) = 0;

  // The 32-bit pointer move: `distance` is signed, there is no high part.
  // Returns the low 32 bits of the new position; kInvalidSetFilePointer with
  // LastError() != 0 is a refusal (the position is then unchanged). A move
  // before the start is refused with kErrorNegativeSeek. A new position of
  // 0xFFFFFFFF or more is refused with another code: 0xFFFFFFFF is the
  // refusal value itself, so a file's last byte is out of reach from 4 GiB on.
  virtual std::uint32_t SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) = 0;
  // The 64-bit pointer move; false on refusal.
  virtual bool SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                            std::int64_t* new_position) = 0;

  // One platform read or write at the current position. False on failure
  // (LastError() tells why); `done` holds the bytes moved (0 at end of file).
  virtual bool ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                         std::uint32_t* done) = 0;
  virtual bool WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                          std::uint32_t* done) = 0;

  // Makes the current position the end of the file.
  virtual bool SetEnd(FileHandle file) = 0;
  // Whether the file can be written up to `length` bytes: within this
  // process's file-size limit, and, for what lies beyond its current end,
  // within the free space this user may use, counted in whole blocks. It
  // looks only and changes nothing. False when the length cannot be
  // reached, with LastError() the code a write past that point would give
  // (file too large, disk full); true when it can, or when the platform
  // cannot tell (then only the writes themselves will show).
  virtual bool CheckRoom(FileHandle file, std::int64_t length) = 0;
  // Makes sure the file has room for `length` bytes, extending it if it is
  // shorter, so that writes up to that length cannot fail for lack of space:
  // the room is claimed on the disk, not only promised. The position and the
  // bytes already in the file are left as they are; on failure the file's
  // length and modification time are as they were.
  virtual bool Reserve(FileHandle file, std::int64_t length) = 0;

  // The lock between fills: exclusive, taken without waiting, and kept to
  // fills alone, so that other programs' reads and writes of the file go on
  // as before (POSIX: flock; Windows: LockFileEx on a byte far past any
  // content the tool accepts). False when it was not taken; LastError() is
  // kErrorLockViolation when another handle holds it. Closing the handle
  // also gives the lock up.
  virtual bool TryLockForFill(FileHandle file) = 0;
  virtual bool UnlockForFill(FileHandle file) = 0;
  // Waits about `milliseconds` before the caller tries the lock again.
  virtual void Pause(std::uint32_t milliseconds) = 0;
  virtual bool CloseFile(FileHandle file) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;

  // The run's one-line report, which only the environment asks for.
  // The value of FILLTEMPLATE_REPORT, or null when it is unset or empty.
  virtual const PathChar* ReportSetting() = 0;
  // Writes `line` (UTF-8, `size` bytes, no line end: the platform adds its
  // own) as one whole line: to standard error when `destination` is "-"
  // (on Windows the inherited standard-error handle, else the parent's
  // console, else nowhere), otherwise appended to the file at `destination`,
  // created if missing (but never as the file at `template_path`) and shared
  // for reading and writing, in one write so that parallel runs never mix
  // their lines; a line is written whole or not at all. The line is dropped, and
  // nothing at all is written, when the destination is the file at
  // `template_path` (null: none) under any name, a link to it included, or
  // when it is not a regular file, a pipe, a socket or a character device. The
  // report never waits for its destination (a FIFO with no reader drops the
  // line at once; Windows gives up on a write after a second).
  // Failures are ignored: a report never changes the run.
  virtual void WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                           const PathChar* template_path) = 0;
  // The value of FILLTEMPLATE_ENCODING (how wide directives write the
  // value), or null when it is unset or empty.
  virtual const PathChar* EncodingSetting() = 0;
  // Writes `text` (UTF-8, `size` bytes, each line ended by LF, which
  // Windows writes as CR LF) to standard output, for --version and --help:
  // on Windows the inherited standard-output handle, else the parent's
  // console, else nowhere. False when a write failed or was cut short
  // (LastError() tells why: a full disk, a pipe nobody reads any more);
  // true when the whole text was written, or when there is nowhere to write.
  virtual bool WriteStandardOutput(const char* text, std::int32_t size) = 0;
  // The system's own words for a LastError() code, UTF-8 without a line
  // end, at most `capacity` bytes at `text`; returns how many were stored
  // (0 when the system has none).
  virtual std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) = 0;
};
