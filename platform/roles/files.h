// The files role: open an existing file, tell its type, move, measure, read,
// write, set its end and close it, each call shaped as the Win32 call of the
// same job shapes its result (see each method), so that the stream above is
// written once for both platforms.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character
#include "platform/roles/error_codes.h"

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

// One stretch of bytes of a gathered write.
struct ByteRun {
  const void* bytes;
  std::uint32_t size;
};
// The most runs one gathered write takes (the least IOV_MAX of the POSIX
// systems the program runs on).
inline constexpr std::uint32_t kMaxGatheredRuns = 1024;

class Files {
 public:
  virtual ~Files() = default;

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

  // One gathered write at the current position: the `count` runs (1 to
  // kMaxGatheredRuns) one after the other, as one write of their bytes in
  // a row would put them, in one system call where the system has one.
  // False on failure (LastError() tells why); `done` holds the bytes moved,
  // which fall short of the runs' sum as a write's may.
  virtual bool WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                             std::uint32_t* done) = 0;

  // Makes the current position the end of the file.
  virtual bool SetEnd(FileHandle file) = 0;
  virtual bool CloseFile(FileHandle file) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
