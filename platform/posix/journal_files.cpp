// The journal role over POSIX calls: the journal lives beside the file a
// path ends at. The look-up is one look at the name; from the journal's
// open or creation on, every call goes through the folder's descriptor, so
// that a folder renamed or a link swapped in meanwhile cannot send the
// creation or the removal anywhere else.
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
  std::free(journal_path_);
  journal_path_ = nullptr;
  journal_name_ = nullptr;
}

// The journal's path, beside the file that `path` names: the file a
// symbolic link ends at, when `path` is one. Folders on the way may be
// links: the name lies in the folder the path's last name lies in either way.
bool PosixPlatform::PlaceJournal(const PathChar* path) {
  struct stat named {};
  if (Calls().fstatat(AT_FDCWD, path, &named, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  char* file = S_ISLNK(named.st_mode) ? realpath(path, nullptr) : strdup(path);
  if (file == nullptr) return Fail(errno);
  const char* slash = std::strrchr(file, '/');
  const std::size_t name_at = slash == nullptr ? 0 : static_cast<std::size_t>(slash - file) + 1;
  const std::size_t length = std::strlen(file);
  if (length - name_at + sizeof kJournalSuffix - 1 > NAME_MAX) {
    std::free(file);
    return Fail(ENAMETOOLONG);
  }
  // "folder/" "name" ".filltemplate-journal", the folder's part ended
  // apart in its own copy when the folder is opened.
  journal_path_ = static_cast<char*>(std::malloc(length + sizeof kJournalSuffix));
  if (journal_path_ == nullptr) {
    std::free(file);
    return Fail(ENOMEM);
  }
  std::memcpy(journal_path_, file, length);
  std::memcpy(journal_path_ + length, kJournalSuffix, sizeof kJournalSuffix);
  journal_name_ = journal_path_ + name_at;
  std::free(file);
  return true;
}

// The journal's folder, opened once: the journal's creation, its removal
// and the folder's sync go through it.
bool PosixPlatform::OpenJournalFolder() {
  if (journal_folder_ >= 0) return true;
  if (journal_name_ == nullptr) return Fail(EBADF);
  if (journal_name_ == journal_path_) {
    journal_folder_ = Calls().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const std::size_t folder_length = static_cast<std::size_t>(journal_name_ - journal_path_);
    char* folder = static_cast<char*>(std::malloc(folder_length + 1));
    if (folder == nullptr) return Fail(ENOMEM);
    std::memcpy(folder, journal_path_, folder_length);
    folder[folder_length] = '\0';
    journal_folder_ = Calls().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int why = errno;
    std::free(folder);
    errno = why;
  }
  return journal_folder_ >= 0 || Fail(errno);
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
  if (!PlaceJournal(path)) return JournalFound::Unreachable;
  // Most fills find nothing: one look at the name, and nothing opened.
  struct stat seen {};
  if (Calls().fstatat(AT_FDCWD, journal_path_, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(errno);
    return errno == ENOENT ? JournalFound::None : JournalFound::Unreachable;
  }
  struct stat file_status {};
  if (Calls().fstat(Descriptor(file), &file_status) != 0) {
    Fail(errno);
    return JournalFound::Unreachable;
  }
  const JournalFound found = Judge(seen, file_status.st_uid);
  if (found != JournalFound::Found) return found;
  return OpenFoundJournal(seen, journal);
}

// The open of what the look judged a journal, through its folder: the
// open never follows a link nor waits on a FIFO, and what it opened must
// be what the look saw, or someone swapped it in between.
JournalFound PosixPlatform::OpenFoundJournal(const struct stat& seen, FileHandle* journal) {
  if (!OpenJournalFolder()) return JournalFound::Unreachable;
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
  if (!OpenJournalFolder()) return kInvalidHandle;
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
  if (!OpenJournalFolder()) return false;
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
  if (!OpenJournalFolder()) return false;
  return SyncFile(journal_folder_);
}

bool PosixPlatform::SetModified(FileHandle file, std::int64_t modified) {
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(modified / kNanosecondsPerSecond);
  times[1].tv_nsec = static_cast<long>(modified % kNanosecondsPerSecond);
  return Calls().futimens(Descriptor(file), times) == 0 || Fail(errno);
}
