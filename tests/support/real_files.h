// Real files for tests that run on the machine's own file system: a scratch
// directory per test, and whole-file reads and writes through the
// platform's raw calls, so that no library stream stands between a test and
// the bytes on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "native_char.h"

using PathString = std::basic_string<PathChar>;

// A new, empty directory, removed with its content when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The UTF-8 path of `name` inside the directory.
  std::string File(std::string_view name) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The path in the platform's own form (UTF-16 on Windows, bytes on POSIX).
PathString NativePath(const std::string& utf8_path);

// A file created (or emptied) and written from its first byte through the
// platform's raw calls: the one piece each platform provides for the
// helpers below that write files.
class NewFile {
 public:
  explicit NewFile(const std::string& path);  // throws when the file cannot be made
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // One write call: the bytes it took, fewer than `size` or 0 when the disk
  // is full.
  std::int64_t Write(const char* bytes, std::int64_t size);
  // Puts what was written on the disk (fsync, FlushFileBuffers).
  void Flush();
  // False when the close reported a failure.
  bool Close();

 private:
  std::intptr_t handle_;
};

// Removes the file, if there is one.
void RemoveFile(const std::string& path);

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Makes a file of `size` bytes that holds `tail` at its very end and
// nothing but a hole before it, where the file system supports holes.
bool MakeSparseFile(const std::string& path, std::int64_t size, std::string_view tail);
// Makes a file of `size` bytes, written out in full (no holes): `head`, then
// `fill` up to the end. False when it could not be written whole (the disk
// filled up, for one); nothing is left of it then.
bool MakeFilledFile(const std::string& path, std::string_view head, char fill, std::int64_t size);
// Up to `size` bytes of the file from `offset` on.
std::string ReadFileRange(const std::string& path, std::int64_t offset, std::int64_t size);
std::int64_t FileSize(const std::string& path);
// The bytes this user may still write on the file system that holds `dir`,
// or -1 when that cannot be told.
std::int64_t FreeSpace(const std::string& dir);
void SetReadOnly(const std::string& path, bool read_only);
// The file's last modification time, in the platform's own units.
std::int64_t ModifiedTime(const std::string& path);
// Sets the file's modification time to the first second of 2001, well away
// from any time a run could stamp it with.
void SetOldModifiedTime(const std::string& path);
// Writes a new file at `path` until the disk has no room left, and returns
// the bytes it holds.
std::int64_t FillUpDisk(const std::string& path);
// Cuts or extends the file to `size` bytes.
void ResizeFile(const std::string& path, std::int64_t size);

// Sets an environment variable of this process, which the programs it
// starts inherit; an empty value removes it.
void SetEnvironment(const std::string& name, const std::string& value);
