// The POSIX platform: the command line, memory and the file roles over
// POSIX calls, shaped as the Win32 calls shape their results.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/processor_copy_rule.h"
#include "platform/roles/io_tuning.h"
#include "platform/room_margin.h"
#include "platform/system_platform.h"
#include "text/utf8_to_utf16.h"

namespace {

PosixCalls& Calls() { return PosixSystemCalls(); }

int Descriptor(FileHandle file) { return static_cast<int>(file); }

int Whence(MoveMethod method) {
  switch (method) {
    case MoveMethod::Current:
      return SEEK_CUR;
    case MoveMethod::End:
      return SEEK_END;
    case MoveMethod::Begin:
      break;
  }
  return SEEK_SET;
}

// Asks for huge pages over the whole 2 MiB stretches inside the block, so
// that the block's memory is not rounded up beyond its own pages. Only a
// hint: the contents stay as they are, and a refusal changes nothing.
void AdviseHugePages(void* block, std::size_t size) {
  // Offsets from the block's start, so that the pointers stay pointers.
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t first = (kHugePageSize - start % kHugePageSize) % kHugePageSize;
  const std::size_t last =
      size >= first ? first + (size - first) / kHugePageSize * kHugePageSize : first;
  if (last > first) madvise(static_cast<char*>(block) + first, last - first, MADV_HUGEPAGE);
}

// A refused fill must leave no trace. A failed allocation may still have
// grown the file (where the file system cannot allocate, the C library
// writes into each block instead) or stamped it (some file systems mark the
// file modified before they find the disk full). Cutting back only when the
// length changed keeps the cut's own stamp away from an untouched file.
void RestoreAfterFailedReserve(int fd, const struct stat& before) {
  struct stat after {};
  if (Calls().fstat(fd, &after) != 0) return;
  if (after.st_size != before.st_size) {
    int result;
    do {
      result = Calls().ftruncate(fd, before.st_size);
    } while (result != 0 && errno == EINTR);
    if (Calls().fstat(fd, &after) != 0) return;
  }
  if (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    // Only the owner may set the times; for anyone else this stays undone.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    Calls().futimens(fd, times);
  }
}

// Whether the file lies in memory (tmpfs, ramfs), where a file's pages need
// no map on a disk beside them.
bool KeepsNoBlockMap(int fd) {
#if defined(__linux__)
  constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;
  constexpr decltype(statfs::f_type) kRamfsMagic =
      static_cast<decltype(statfs::f_type)>(0x858458f6);
  struct statfs kind {};
  return fstatfs(fd, &kind) == 0 && (kind.f_type == kTmpfsMagic || kind.f_type == kRamfsMagic);
#else
  (void)fd;
  return false;
#endif
}

// A descriptor among 0, 1 and 2 that the caller left closed would be the
// number the next open gets: the template, or the report's log, would then
// take the place of standard error (or output), and a report or a message
// meant for it would land in that file. Each closed one is opened on
// /dev/null first, in order, so that open gives it its own number.
void KeepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = Calls().open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened > STDERR_FILENO) Calls().close(opened);
  }
}

void IgnoreSignal(int signal_number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_number, &ignore, nullptr);
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {
  KeepStandardDescriptorsOpen();
  IgnoreSignal(SIGXFSZ);
  // A report to a pipe whose reader has gone fails with EPIPE instead of
  // ending the process before it can give its status.
  IgnoreSignal(SIGPIPE);
}

PosixPlatform::~PosixPlatform() {
  std::free(unreleased_);
  ForgetJournal();
}

bool PosixPlatform::SplitCommandLine(ArgumentList& args) {
  args = ArgumentList{};
  args.count = argc_;
  // The path first: a refusal of the value still names the file it was for.
  if (argc_ >= 2) args.path = argv_[1];
  if (argc_ >= 3) {
    // The value comes as UTF-8 bytes; the formatter takes 16-bit units.
    const char* text = argv_[2];
    const std::size_t size = std::strlen(text);
    auto* units = static_cast<char16_t*>(std::malloc((size + 1) * sizeof(char16_t)));
    if (units == nullptr) return Fail(ENOMEM);
    const std::ptrdiff_t stored = Utf8ToUtf16(text, size, units);
    if (stored < 0) {
      std::free(units);
      last_error_ = kErrorNoUnicodeTranslation;
      return false;
    }
    units[stored] = u'\0';
    args.value = units;
    args.block = units;
    unreleased_ = units;
  }
  return true;
}

void PosixPlatform::ReleaseArguments(ArgumentList& args) {
  if (args.block == unreleased_) unreleased_ = nullptr;
  std::free(args.block);
  args.block = nullptr;
  args.path = nullptr;
  args.value = nullptr;
}

void* PosixPlatform::Allocate(std::uint64_t size, bool zeroed) {
  // No object may be larger than PTRDIFF_MAX; refusing here also keeps
  // sanitizer builds from treating such a request as a fatal error.
  if (size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return nullptr;
  // A zero-byte request still gets a block, as it does from the Windows heap.
  const std::size_t bytes = size == 0 ? 1 : static_cast<std::size_t>(size);
  if (!zeroed) return std::malloc(bytes);
  void* block = std::calloc(bytes, 1);
  if (block != nullptr && bytes >= kHugePageAdviceMinimum) AdviseHugePages(block, bytes);
  return block;
}

void* PosixPlatform::AllocatePlaced(std::uint64_t size) {
  void* block = nullptr;
  if (size >= kPlacedFrom && size <= static_cast<std::uint64_t>(PTRDIFF_MAX) &&
      placed_ == nullptr && CopyRule().applies) {
    block = MapPlaced(static_cast<std::size_t>(size));
  }
  if (block == nullptr) return Allocate(size, true);
  if (size >= kHugePageAdviceMinimum) AdviseHugePages(block, static_cast<std::size_t>(size));
  return block;
}

CopyPlaceRule PosixPlatform::CopyRule() {
  if (!copy_rule_known_) SetCopyRule(ProcessorCopyPlaceRule());
  return copy_rule_;
}

void PosixPlatform::SetCopyRule(CopyPlaceRule rule) {
  copy_rule_ = rule;
  copy_rule_known_ = true;
}

// A block of its own mapping, zero until written, kPlacedOffset bytes
// past its first page's start; null when it cannot be had (the C library's
// block serves then).
void* PosixPlatform::MapPlaced(std::size_t bytes) {
  if (bytes > SIZE_MAX - kPlacedOffset) return nullptr;
  const std::size_t length = bytes + kPlacedOffset;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  placed_ = static_cast<char*>(mapping) + kPlacedOffset;
  placed_length_ = length;
  return placed_;
}

void PosixPlatform::Release(void* block) {
  if (block != nullptr && block == placed_) {
    munmap(static_cast<char*>(placed_) - kPlacedOffset, placed_length_);
    placed_ = nullptr;
    return;
  }
  std::free(block);
}

FileHandle PosixPlatform::OpenExisting(const PathChar* path) {
  // No O_CREAT: the file must exist. No O_CLOEXEC: the handle is
  // inheritable, as on Windows. O_RDWR already refuses a directory (EISDIR).
  int fd;
  do {
    fd = Calls().open(path, O_RDWR | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(errno);
    return kInvalidHandle;
  }
  return fd;
}

std::uint32_t PosixPlatform::QueryFileType(FileHandle file) {
  struct stat status {};
  if (Calls().fstat(Descriptor(file), &status) != 0) {
    Fail(errno);
    return kFileTypeUnknown;
  }
  if (S_ISCHR(status.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return kFileTypePipe;
  // A block device would be filled in place like a disk file, shifting the
  // disk's content, and could not be cut after a shorter output: it is
  // refused, as the open refuses a directory.
  if (S_ISBLK(status.st_mode)) {
    Fail(ENOTSUP);
    return kFileTypeUnknown;
  }
  return kFileTypeDisk;
}

std::uint32_t PosixPlatform::RefuseMove(std::uint32_t code) {
  last_error_ = code;
  return kInvalidSetFilePointer;
}

std::uint32_t PosixPlatform::SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) {
  const int fd = Descriptor(file);
  // Work out the target first, so that a refused move leaves the position
  // where it was. Pipes and sockets fail here already, with ESPIPE.
  off_t here = 0;
  off_t base = 0;
  if (method != MoveMethod::Begin) {
    here = Calls().lseek(fd, 0, SEEK_CUR);
    if (here < 0) return RefuseMove(PosixErrorCode(errno));
    base = here;
    if (method == MoveMethod::End) {
      base = Calls().lseek(fd, 0, SEEK_END);
      if (base < 0) return RefuseMove(PosixErrorCode(errno));
    }
  }
  const std::int64_t target = static_cast<std::int64_t>(base) + distance;
  if (distance == 0 && method != MoveMethod::Begin && target <= kLargest32BitPosition) {
    // The look at where the file stands, or ends, was the move itself (the
    // measure of a fill makes two such moves).
    last_error_ = kErrorNone;
    return static_cast<std::uint32_t>(target);
  }
  std::uint32_t refusal = kErrorNone;
  if (target < 0) {
    refusal = kErrorNegativeSeek;
  } else if (target > kLargest32BitPosition) {
    refusal = PosixErrorCode(EOVERFLOW);
  } else if (const off_t now = Calls().lseek(fd, static_cast<off_t>(target), SEEK_SET); now >= 0) {
    last_error_ = kErrorNone;
    // Devices may report a position of their own (/dev/null always says 0).
    return static_cast<std::uint32_t>(now);
  } else {
    refusal = PosixErrorCode(errno);
  }
  if (method == MoveMethod::End) Calls().lseek(fd, here, SEEK_SET);
  return RefuseMove(refusal);
}

bool PosixPlatform::SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                                 std::int64_t* new_position) {
  const off_t now = Calls().lseek(Descriptor(file), static_cast<off_t>(distance), Whence(method));
  if (now < 0) return Fail(errno);
  if (new_position != nullptr) *new_position = now;
  return true;
}

bool PosixPlatform::ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                              std::uint32_t* done) {
  *done = 0;
  ssize_t moved;
  do {
    moved = Calls().read(Descriptor(file), destination, size);
  } while (moved < 0 && errno == EINTR);
  if (moved < 0) return Fail(errno);
  *done = static_cast<std::uint32_t>(moved);
  return true;
}

bool PosixPlatform::WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                               std::uint32_t* done) {
  *done = 0;
  ssize_t moved;
  do {
    moved = Calls().write(Descriptor(file), source, size);
  } while (moved < 0 && errno == EINTR);
  if (moved < 0) return Fail(errno);
  *done = static_cast<std::uint32_t>(moved);
  return true;
}

bool PosixPlatform::WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                                  std::uint32_t* done) {
  *done = 0;
  if (count == 0 || count > kMaxGatheredRuns) return Fail(EINVAL);
  iovec vectors[kMaxGatheredRuns];
  for (std::uint32_t i = 0; i < count; ++i) {
    vectors[i] = iovec{const_cast<void*>(runs[i].bytes), runs[i].size};
  }
  ssize_t moved;
  do {
    moved = Calls().writev(Descriptor(file), vectors, static_cast<int>(count));
  } while (moved < 0 && errno == EINTR);
  if (moved < 0) return Fail(errno);
  *done = static_cast<std::uint32_t>(moved);
  return true;
}

bool PosixPlatform::SetEnd(FileHandle file) {
  const int fd = Descriptor(file);
  const off_t here = Calls().lseek(fd, 0, SEEK_CUR);
  if (here < 0) return Fail(errno);
  int result;
  do {
    result = Calls().ftruncate(fd, here);
  } while (result != 0 && errno == EINTR);
  return result == 0 || Fail(errno);
}

bool PosixPlatform::CheckRoom(FileHandle file, std::int64_t length) {
  // Every write that ends past the limit fails, so the limit applies to the
  // whole output, whether or not the file grows.
  rlimit limit{};
  if (Calls().getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(length) > static_cast<std::uint64_t>(limit.rlim_cur)) {
    return Fail(EFBIG);
  }
  const int fd = Descriptor(file);
  struct stat status {};
  if (Calls().fstat(fd, &status) != 0 || status.st_size >= length) return true;
  struct statvfs disk {};
  if (Calls().fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return true;
  // The blocks the new end needs beyond those of the old end, and those the
  // file system's map of them may take. Root may use the blocks the file
  // system keeps back from everyone else; ext4 shows root some that it
  // keeps for itself too, so root's claim may still fail, and root can put
  // the file's time back after it.
  const auto block = static_cast<std::uint64_t>(disk.f_frsize);
  const auto blocks_for = [block](std::int64_t bytes) {
    return (static_cast<std::uint64_t>(bytes) + block - 1) / block;
  };
  const std::uint64_t needed = blocks_for(length) - blocks_for(status.st_size);
  const std::uint64_t map = KeepsNoBlockMap(fd) ? 0 : MapBlocksFor(needed, block);
  const std::uint64_t free_blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return needed + map <= free_blocks || Fail(ENOSPC);
}

bool PosixPlatform::Reserve(FileHandle file, std::int64_t length) {
  const int fd = Descriptor(file);
  struct stat before {};
  if (Calls().fstat(fd, &before) != 0) return Fail(errno);
  if (before.st_size >= length) return true;
  int error_number;
  do {
    error_number = Calls().posix_fallocate(fd, 0, static_cast<off_t>(length));
  } while (error_number == EINTR);
  if (error_number == 0) return true;
  RestoreAfterFailedReserve(fd, before);
  return Fail(error_number);
}

bool PosixPlatform::TryLockForFill(FileHandle file) {
  int result;
  do {
    result = Calls().flock(Descriptor(file), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno == EWOULDBLOCK) {
    last_error_ = kErrorLockViolation;
    return false;
  }
  return Fail(errno);
}

bool PosixPlatform::UnlockForFill(FileHandle file) {
  return Calls().flock(Descriptor(file), LOCK_UN) == 0 || Fail(errno);
}

void PosixPlatform::Pause(std::uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool PosixPlatform::CloseFile(FileHandle file) {
  // Not retried on EINTR: Linux has released the descriptor by then.
  return Calls().close(Descriptor(file)) == 0 || Fail(errno);
}

std::uint32_t PosixPlatform::LastError() { return last_error_; }

bool PosixPlatform::Fail(int error_number) {
  last_error_ = PosixErrorCode(error_number);
  return false;
}

PosixCalls RealPosixCalls() {
  return PosixCalls{::open,      ::fstat,           ::lseek,    ::read,      ::write,    ::writev,
                    ::ftruncate, ::posix_fallocate, ::fstatvfs, ::getrlimit, ::futimens, ::flock,
                    ::close,     ::fstatat,         ::openat,   ::unlinkat,  ::fsync};
}

PosixCalls& PosixSystemCalls() {
  static PosixCalls calls = RealPosixCalls();
  return calls;
}

Platform& SystemPlatform() {
  static PosixPlatform system_platform(0, nullptr);
  return system_platform;
}
