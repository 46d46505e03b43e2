// The POSIX calls beneath the platform's file roles, made through one table
// that a test may change: it points an entry at a stand-in that fails, or
// that calls the real one and then fails, and so runs the platform's own
// failure paths on the real system. The program itself never changes it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

// Plain function pointers: the C library's own calls, declared noexcept,
// convert to them, and so do a test's stand-ins.
struct PosixCalls {
  int (*open)(const char* path, int flags, ...);
  int (*fstat)(int fd, struct stat* status);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*read)(int fd, void* destination, size_t size);
  ssize_t (*write)(int fd, const void* source, size_t size);
  ssize_t (*writev)(int fd, const struct iovec* runs, int count);
  int (*ftruncate)(int fd, off_t length);
  int (*posix_fallocate)(int fd, off_t offset, off_t length);
  int (*fstatvfs)(int fd, struct statvfs* disk);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*flock)(int fd, int operation);
  int (*close)(int fd);
  // The journal's: its look-up, creation and removal in its folder, and the syncs.
  int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
  int (*openat)(int folder, const char* name, int flags, ...);
  int (*unlinkat)(int folder, const char* name, int flags);
  int (*fsync)(int fd);
};

// The system's own calls.
PosixCalls RealPosixCalls();
// The table the platform calls through; the real calls until a test changes it.
PosixCalls& PosixSystemCalls();
