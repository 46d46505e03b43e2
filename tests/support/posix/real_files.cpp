/*
 * POSIX versions of the real-file helpers. ScratchDir makes a fresh directory under TMPDIR (or
 * /tmp when that is unset or empty) and removes it with everything in it. NewFile wraps one raw
 * descriptor, and each other helper opens, acts and closes within the one call. A failed open
 * throws; other failures come back as -1, false or fewer bytes.
 */
#include "tests/support/real_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace {

// O_CLOEXEC keeps the descriptor out of the programs that tests start; the 0644 mode only matters
// when O_CREAT makes the file.
int OpenOrThrow(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ft-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so the pattern is passed as writable data and then kept
  // as the path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Owner permissions are added first so that a directory a test made read-only can still be
  // emptied; errors are ignored so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

PathString NativePath(const std::string& utf8_path) { return utf8_path; }

NewFile::NewFile(const std::string& path)
    : handle_(OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC)) {}

NewFile::~NewFile() { Close(); }

std::int64_t NewFile::Write(const char* bytes, std::int64_t size) {
  const ssize_t n = write(static_cast<int>(handle_), bytes, static_cast<std::size_t>(size));
  // A failed write (-1) comes back as 0, the same as a full disk, so the callers' loops stop.
  return n > 0 ? n : 0;
}

void NewFile::Flush() { fsync(static_cast<int>(handle_)); }

bool NewFile::Close() {
  // After the first close the handle is -1, so the destructor's own Close does nothing.
  if (handle_ < 0) return true;
  const bool closed = close(static_cast<int>(handle_)) == 0;
  handle_ = -1;
  return closed;
}

std::string ReadFileBytes(const std::string& path) {
  const int fd = OpenOrThrow(path, O_RDONLY);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    // A read error ends the loop the same as end of file, so the bytes may come back short.
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

bool MakeSparseFile(const std::string& path, std::int64_t size, std::string_view tail) {
  const int fd = OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
  // The tail's offset: a size of 1000 and a 3-byte tail give 997.
  const auto at = static_cast<off_t>(size - static_cast<std::int64_t>(tail.size()));
  // ftruncate grows the file by a hole; the pwrite at the end then leaves its size as it is.
  bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (made && !tail.empty()) {
    made = pwrite(fd, tail.data(), tail.size(), at) == static_cast<ssize_t>(tail.size());
  }
  close(fd);
  return made;
}

std::string ReadFileRange(const std::string& path, std::int64_t offset, std::int64_t size) {
  const int fd = OpenOrThrow(path, O_RDONLY);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  close(fd);
  // A failed pread gives an empty string; past the end of the file fewer bytes come back.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

std::int64_t FreeSpace(const std::string& dir) {
  struct statvfs info {};
  if (statvfs(dir.c_str(), &info) != 0) return -1;
  // f_bavail counts the blocks left to unprivileged users, in units of f_frsize.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

void SetReadOnly(const std::string& path, bool read_only) {
  // chmod replaces every permission bit, not only the write bits.
  chmod(path.c_str(), read_only ? 0444 : 0644);
}

std::int64_t ModifiedTime(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  // Nanoseconds since the epoch: seconds times one billion, plus the nanoseconds.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

void SetOldModifiedTime(const std::string& path) {
  // 2001-01-01T00:00:00.123456789Z: digits below the second, and below the
  // 100 ns that Windows file times hold, so that a stamp within the same
  // second or a time put back through SetFileTime shows.
  const timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
  // Flags 0 follow a link, and both the access and the modification time are set.
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

void ResizeFile(const std::string& path, std::int64_t size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("cannot resize " + path);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}
