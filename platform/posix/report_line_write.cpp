#include "platform/posix/report_line_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMostLinkHops = 40;  // as many as the kernel itself follows

// Appends `text` to the path in `out` (`size` bytes used of PATH_MAX);
// false when the path would not fit.
bool Append(char* out, std::size_t& size, const char* text, std::size_t length) {
  if (size + length >= PATH_MAX) return false;
  std::memcpy(out + size, text, length);
  size += length;
  out[size] = '\0';
  return true;
}

// `path` with the symbolic links of its last part followed, as an open
// that creates the file would follow them, into `out`.
bool FollowLastPart(const char* path, char* out) {
  std::size_t size = 0;
  out[0] = '\0';
  if (!Append(out, size, path, std::strlen(path))) return false;
  for (int hops = 0; hops < kMostLinkHops; ++hops) {
    struct stat seen {};
    if (lstat(out, &seen) != 0 || !S_ISLNK(seen.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = readlink(out, target, sizeof target - 1);
    if (length <= 0) return false;
    if (target[0] == '/') {
      size = 0;
    } else {
      // Relative to the link's own folder.
      char* slash = std::strrchr(out, '/');
      size = slash != nullptr ? static_cast<std::size_t>(slash - out) + 1 : 0;
    }
    out[size] = '\0';
    if (!Append(out, size, target, static_cast<std::size_t>(length))) return false;
  }
  return false;
}

// The path a file at `path` has or would have: the real path of its folder
// and its own name. False when it cannot be told (its folder is missing,
// say, or the name is a folder's).
bool ResolvedName(const char* path, char* out) {
  char followed[PATH_MAX];
  if (!FollowLastPart(path, followed)) return false;
  char* slash = std::strrchr(followed, '/');
  const char* name = slash != nullptr ? slash + 1 : followed;
  if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  char folder[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else if (slash == followed) {
    std::strcpy(folder, "/");
  } else {
    *slash = '\0';
    std::strcpy(folder, followed);
  }
  if (realpath(folder, out) == nullptr) return false;
  std::size_t size = std::strlen(out);
  if (size == 0 || out[size - 1] != '/') {
    if (!Append(out, size, "/", 1)) return false;
  }
  return Append(out, size, name, std::strlen(name));
}

int WriteOnce(int fd, const char* line, std::size_t size) {
  ssize_t written;
  do {
    written = write(fd, line, size);
  } while (written < 0 && errno == EINTR);
  return static_cast<int>(written);
}

// Whether `fd` can take bytes now: poll shows room and no error.
bool ShowsRoom(int fd) {
  pollfd want{fd, POLLOUT, 0};
  return poll(&want, 1, 0) == 1 && (want.revents & POLLOUT) != 0 &&
         (want.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// A description of its own for the pipe or device on the inherited `fd`,
// opened without waiting; -1 where there is none (no /proc, or a socket).
int OpenAnew(int fd, const struct stat& inherited) {
  char path[32] = "/proc/self/fd/";
  std::size_t size = std::strlen(path);
  char digits[12];
  int count = 0;
  for (unsigned number = static_cast<unsigned>(fd); count == 0 || number != 0; number /= 10) {
    digits[count++] = static_cast<char>('0' + number % 10);
  }
  while (count > 0) path[size++] = digits[--count];
  path[size] = '\0';
  int own;
  do {
    own = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (own < 0 && errno == EINTR);
  if (own < 0) return -1;
  struct stat opened {};
  if (fstat(own, &opened) != 0 || opened.st_dev != inherited.st_dev ||
      opened.st_ino != inherited.st_ino) {
    close(own);
    return -1;
  }
  return own;
}

// A pipe, FIFO or character device: one write that cannot wait. A pipe
// takes a write of at most PIPE_BUF bytes whole or refuses it whole.
void WriteToStream(int fd, bool fresh, const struct stat& target, const char* line,
                   std::size_t size) {
  if (S_ISFIFO(target.st_mode) && size > PIPE_BUF) return;
  if (fresh) {
    WriteOnce(fd, line, size);
    return;
  }
  const int own = OpenAnew(fd, target);
  if (own >= 0) {
    WriteOnce(own, line, size);
    close(own);
  } else if (ShowsRoom(fd)) {
    WriteOnce(fd, line, size);
  }
}

// Whether the disk and this process's file-size limit have room for the
// file to reach `end` bytes from `length`: claimed where the file system can
// claim it (past the end, without changing the length), else counted.
bool ClaimRoom(int fd, off_t length, off_t end) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(end) > static_cast<std::uint64_t>(limit.rlim_cur)) {
    return false;
  }
  if (end <= length) return true;
#if defined(__linux__)
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, length, end - length) == 0) return true;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return false;
#endif
  struct statvfs disk {};
  if (fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return true;
  const std::uint64_t block = disk.f_frsize;
  const std::uint64_t needed = (static_cast<std::uint64_t>(end) + block - 1) / block -
                               static_cast<std::uint64_t>(length) / block;
  return static_cast<std::uint64_t>(disk.f_bavail) >= needed;
}

// A regular file: the room first, then one write; a write that still comes
// out short (another writer took the room meanwhile) is cut off again when
// it ended the file and began past its former end, so that no part of a
// line stays for the next one to follow.
void WriteToFile(int fd, const struct stat& target, const char* line, std::size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  const bool appends = flags >= 0 && (flags & O_APPEND) != 0;
  const off_t start = appends ? target.st_size : lseek(fd, 0, SEEK_CUR);
  if (start < 0 || !ClaimRoom(fd, target.st_size, start + static_cast<off_t>(size))) return;
  const int written = WriteOnce(fd, line, size);
  if (written <= 0 || static_cast<std::size_t>(written) == size) return;
  const off_t after = lseek(fd, 0, SEEK_CUR);
  const off_t began = after - written;
  struct stat now {};
  if (after < 0 || began < target.st_size || fstat(fd, &now) != 0 || now.st_size != after) return;
  if (ftruncate(fd, began) == 0 && !appends) lseek(fd, began, SEEK_SET);
}

}  // namespace

bool LogWouldBeTemplate(const char* log_path, const char* template_path) {
  if (template_path == nullptr) return false;
  char log[PATH_MAX];
  char filled[PATH_MAX];
  if (!ResolvedName(log_path, log)) return true;
  // A template whose folder cannot be found cannot be where the log would go.
  if (!ResolvedName(template_path, filled)) return false;
  return std::strcmp(log, filled) == 0;
}

void WriteLineWhole(int fd, bool fresh, const char* line, std::size_t size) {
  struct stat target {};
  if (fstat(fd, &target) != 0) return;
  if (S_ISREG(target.st_mode)) {
    WriteToFile(fd, target, line, size);
  } else if (S_ISSOCK(target.st_mode)) {
    // Room shown by poll holds the line whole: a socket shows it only while
    // most of its buffer is free.
    if (ShowsRoom(fd)) send(fd, line, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else {
    WriteToStream(fd, fresh, target, line, size);
  }
}
