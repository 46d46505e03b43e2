// The POSIX platform's output: the settings it reads from the environment,
// the opt-in report (standard error or a log), standard output for the
// options, and the system's messages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_platform.h"
#include "platform/posix/report_line_write.h"

namespace {

// Whether the report may write to `fd`: a regular file, a pipe, a socket or
// a character device (not a block device, say), and not the template file,
// by whatever name or link the report was given.
bool ReportMayWriteTo(int fd, const char* template_path) {
  struct stat target {};
  if (fstat(fd, &target) != 0) return false;
  if (!S_ISREG(target.st_mode) && !S_ISFIFO(target.st_mode) && !S_ISSOCK(target.st_mode) &&
      !S_ISCHR(target.st_mode)) {
    return false;
  }
  struct stat filled {};
  if (template_path == nullptr || stat(template_path, &filled) != 0) return true;
  return target.st_dev != filled.st_dev || target.st_ino != filled.st_ino;
}

// The log at `path`, opened to append without waiting: O_NONBLOCK makes a
// FIFO that nobody reads refuse the open at once (ENXIO), and gives the
// report a description of its own. A missing log is created, unless it
// would be the template itself, which the tool never creates.
int OpenLog(const char* path, const char* template_path) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = open(path, kFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENOENT || LogWouldBeTemplate(path, template_path)) return fd;
  do {
    fd = open(path, kFlags | O_CREAT, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

const PathChar* PosixPlatform::Setting(const char* variable) {
  const char* setting = std::getenv(variable);
  return setting != nullptr && setting[0] != '\0' ? setting : nullptr;
}

bool PosixPlatform::WriteStandardOutput(const char* text, std::int32_t size) {
  // A closed pipe or a full disk ends the text early and is told, as
  // EPIPE or ENOSPC: SIGPIPE is ignored.
  for (std::int32_t done = 0; done < size;) {
    const ssize_t written =
        write(STDOUT_FILENO, text + done, static_cast<std::size_t>(size - done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(errno);
    if (written == 0) return Fail(EIO);
    done += static_cast<std::int32_t>(written);
  }
  return true;
}

void PosixPlatform::WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                                const PathChar* template_path) {
  if (size < 0) return;
  // The line and its LF in one block: one write carries both, and O_APPEND
  // writes of one call are not mixed with other processes' on a local file.
  char* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
  if (whole == nullptr) return;
  std::memcpy(whole, line, static_cast<std::size_t>(size));
  whole[size] = '\n';
  const std::size_t whole_size = static_cast<std::size_t>(size) + 1;
  if (std::strcmp(destination, "-") == 0) {
    if (ReportMayWriteTo(STDERR_FILENO, template_path)) {
      WriteLineWhole(STDERR_FILENO, false, whole, whole_size);
    }
  } else {
    const int fd = OpenLog(destination, template_path);
    if (fd >= 0) {
      if (ReportMayWriteTo(fd, template_path)) WriteLineWhole(fd, true, whole, whole_size);
      close(fd);
    }
  }
  std::free(whole);
}

std::int32_t PosixPlatform::DescribeError(std::uint32_t code, char* text, std::int32_t capacity) {
  if ((code & kErrnoCodeBit) == 0 || capacity <= 0) return 0;
  const char* words = std::strerror(static_cast<int>(code & ~kErrnoCodeBit));
  if (words == nullptr) return 0;
  const std::size_t length = std::strlen(words);
  const std::size_t stored =
      length < static_cast<std::size_t>(capacity) ? length : static_cast<std::size_t>(capacity);
  std::memcpy(text, words, stored);
  return static_cast<std::int32_t>(stored);
}
