// The journal role over POSIX calls: the journal lives beside the file a
// path ends at, and every call after the look-up goes through the folder's
// descriptor, so that a folder renamed or a link swapped in meanwhile
// cannot send the creation or the removal anywhere else.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"

namespace {

PosixCalls& Calls() { return PosixSystemCalls(); }

int Descriptor(FileHandle file) { return static_cast<int>(file); }

constexpr char kJournalSuffix[] = ".filltemplate-journal";
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// The folder and the last name of a resolved path, cut in place at its
// last slash ("/" itself has no name, and so no journal).
bool SplitAtLastSlash(char* resolved, const char** folder, const char** name) {
  char* slash = std::strrchr(resolved, '/');
  if (slash == nullptr || slash[1] == '\0') return false;
  *name = slash + 1;
  if (slash == resolved) {
    *folder = "/";
  } else {
    *slash = '\0';
    *folder = resolved;
  }
  return true;
}

// What a look at the journal's name found, from its status: only a
// regular file that the running user or the file's owner owns, and that no
// one else may read or write, is taken for a journal.
JournalFound Judge(const struct stat& journal, uid_t file_owner) {
  if (!S_ISREG(journal.st_mode)) return JournalFound::NotRegular;
  if (journal.st_uid != geteuid() && journal.st_uid != file_owner) return JournalFound::NotOwned;
  if ((journal.st_mode & (S_IRWXG | S_IRWXO)) != 0) return JournalFound::OpenToOthers;
  return JournalFound::Found;
}

}  // namespace

void PosixPlatform::ForgetJournal() {
  if (journal_folder_ >= 0) Calls().close(journal_folder_);
  journal_folder_ = -1;
  std::free(journal_name_);
  journal_name_ = nullptr;
}

bool PosixPlatform::IdentifyFile(FileHandle file, FileIdentity* identity) {
  struct stat status {};
  struct statvfs disk {};
  if (Calls().fstat(Descriptor(file), &status) != 0) return Fail(errno);
  if (Calls().fstatvfs(Descriptor(file), &disk) != 0) return Fail(errno);
  // The file system's id rather than the device number, which may change
  // when the machine starts again.
  identity->volume = static_cast<std::uint64_t>(disk.f_fsid);
  identity->index = static_cast<std::uint64_t>(status.st_ino);
  identity->owner = static_cast<std::uint64_t>(status.st_uid);
  identity->length = static_cast<std::int64_t>(status.st_size);
  identity->modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
                       status.st_mtim.tv_nsec;
  return true;
}

JournalFound PosixPlatform::FindJournal(const PathChar* path, FileHandle file,
                                        FileHandle* journal) {
  *journal = kInvalidHandle;
  ForgetJournal();
  struct stat file_status {};
  if (Calls().fstat(Descriptor(file), &file_status) != 0) {
    Fail(errno);
    return JournalFound::Unreachable;
  }
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) {
    Fail(errno);
    return JournalFound::Unreachable;
  }
  const char* folder = nullptr;
  const char* name = nullptr;
  const bool split = SplitAtLastSlash(resolved, &folder, &name);
  const std::size_t name_size = split ? std::strlen(name) + sizeof kJournalSuffix : 0;
  if (!split || name_size - 1 > NAME_MAX) {
    std::free(resolved);
    Fail(split ? ENAMETOOLONG : EINVAL);
    return JournalFound::Unreachable;
  }
  journal_name_ = static_cast<char*>(std::malloc(name_size));
  if (journal_name_ != nullptr) {
    std::memcpy(journal_name_, name, name_size - sizeof kJournalSuffix);
    std::memcpy(journal_name_ + name_size - sizeof kJournalSuffix, kJournalSuffix,
                sizeof kJournalSuffix);
    journal_folder_ = Calls().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  const int folder_error = journal_name_ == nullptr ? ENOMEM : errno;
  std::free(resolved);
  if (journal_folder_ < 0) {
    Fail(folder_error);
    ForgetJournal();
    return JournalFound::Unreachable;
  }
  return OpenFoundJournal(file_status.st_uid, journal);
}

// The look at the name, and the open of what it judged a journal: the
// open never follows a link nor waits on a FIFO, and what it opened must
// be what the look saw, or someone swapped it in between.
JournalFound PosixPlatform::OpenFoundJournal(uid_t file_owner, FileHandle* journal) {
  struct stat seen {};
  if (Calls().fstatat(journal_folder_, journal_name_, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(errno);
    return errno == ENOENT ? JournalFound::None : JournalFound::Unreachable;
  }
  const JournalFound found = Judge(seen, file_owner);
  if (found != JournalFound::Found) return found;
  const int fd = Calls().openat(journal_folder_, journal_name_,
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return errno == ELOOP ? JournalFound::NotRegular : JournalFound::Unreachable;
  }
  struct stat opened {};
  if (Calls().fstat(fd, &opened) != 0 || opened.st_ino != seen.st_ino ||
      opened.st_dev != seen.st_dev) {
    Fail(EAGAIN);
    Calls().close(fd);
    return JournalFound::Unreachable;
  }
  *journal = fd;
  return JournalFound::Found;
}

FileHandle PosixPlatform::CreateJournal() {
  if (journal_folder_ < 0) {
    Fail(EBADF);
    return kInvalidHandle;
  }
  const int fd = Calls().openat(journal_folder_, journal_name_,
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
  if (fd < 0) {
    Fail(errno);
    return kInvalidHandle;
  }
  return fd;
}

bool PosixPlatform::RemoveJournal() {
  if (journal_folder_ < 0) return Fail(EBADF);
  return Calls().unlinkat(journal_folder_, journal_name_, 0) == 0 || Fail(errno);
}

bool PosixPlatform::SyncFile(FileHandle file) {
  int result;
  do {
    result = Calls().fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0 || Fail(errno);
}

bool PosixPlatform::SyncJournalFolder() {
  if (journal_folder_ < 0) return Fail(EBADF);
  return SyncFile(journal_folder_);
}

bool PosixPlatform::SetModified(FileHandle file, std::int64_t modified) {
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(modified / kNanosecondsPerSecond);
  times[1].tv_nsec = static_cast<long>(modified % kNanosecondsPerSecond);
  return Calls().futimens(Descriptor(file), times) == 0 || Fail(errno);
}
