// POSIX-only behaviour of the platform: the command line with its UTF-8
// value, FIFOs and sockets, the inheritable descriptor, permissions seen by
// an unprivileged user, the file size limit, standard descriptors left
// closed, and reads and writes interrupted by a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/posix/processor_copy_rule.h"
#include "tests/support/emulator.h"
#include "tests/support/posix/loop_device.h"
#include "tests/support/real_files.h"
#include "tests/support/small_disk.h"
#include "tests/support/utf8_cases.h"

std::string NullDevicePath() { return "/dev/null"; }

bool WritingIsRefused(const std::string& path) { return access(path.c_str(), W_OK) != 0; }

namespace {

// main's argument vector, built from strings that outlive it.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> values) : values_(std::move(values)) {
    for (std::string& value : values_) pointers_.push_back(value.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(values_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<char*> pointers_;
};

// --- the command line -------------------------------------------------------------

TEST(PosixCommandLineTest, DecodesTheValueFromUtf8) {
  for (const ValidUtf8Case& c : ValidUtf8Cases()) {
    SCOPED_TRACE(c.what);
    Arguments arguments({"filltemplate", "file.txt", c.utf8});
    PosixPlatform os(arguments.argc(), arguments.argv());
    ArgumentList args;
    ASSERT_TRUE(os.SplitCommandLine(args));
    EXPECT_EQ(args.count, 3);
    EXPECT_STREQ(args.path, "file.txt");
    ASSERT_NE(args.value, nullptr);
    EXPECT_EQ(std::u16string(args.value), c.units);
    os.ReleaseArguments(args);
    EXPECT_EQ(args.block, nullptr);
  }
}

TEST(PosixCommandLineTest, TakesAValueThatIsNotUtf8AsAFailedSplit) {
  for (const InvalidUtf8Case& c : InvalidUtf8Cases()) {
    SCOPED_TRACE(c.what);
    Arguments arguments({"filltemplate", "file.txt", c.utf8});
    PosixPlatform os(arguments.argc(), arguments.argv());
    ArgumentList args;
    EXPECT_FALSE(os.SplitCommandLine(args));
    EXPECT_EQ(args.count, 3);
    EXPECT_EQ(args.value, nullptr);
    EXPECT_EQ(args.block, nullptr);
    EXPECT_NE(os.LastError(), kErrorNone);
  }
}

TEST(PosixCommandLineTest, GivesTheCountAndWhatThereIsOfThePathAndValue) {
  const struct {
    std::vector<std::string> argv;
    bool has_path;
    bool has_value;
  } cases[] = {
      {{}, false, false},
      {{"filltemplate"}, false, false},
      {{"filltemplate", "file.txt"}, true, false},
      {{"filltemplate", "file.txt", "v"}, true, true},
      {{"filltemplate", "file.txt", "v", "more", "\xFF"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size());
    Arguments arguments(c.argv);
    PosixPlatform os(arguments.argc(), arguments.argv());
    ArgumentList args;
    ASSERT_TRUE(os.SplitCommandLine(args));
    EXPECT_EQ(args.count, arguments.argc());
    EXPECT_EQ(args.path != nullptr, c.has_path);
    if (c.has_path) {
      EXPECT_EQ(args.path, arguments.argv()[1]);
    }
    EXPECT_EQ(args.value != nullptr, c.has_value);
    if (c.has_value) {
      EXPECT_EQ(std::u16string(args.value), u"v");
    }
    os.ReleaseArguments(args);
  }
}

TEST(PosixCommandLineTest, HandsThePathOnAsTheBytesGiven) {
  Arguments arguments({"filltemplate", "caf\xE9 \xFF.txt", "v"});
  PosixPlatform os(arguments.argc(), arguments.argv());
  ArgumentList args;
  ASSERT_TRUE(os.SplitCommandLine(args));
  EXPECT_EQ(args.path, arguments.argv()[1]);
  os.ReleaseArguments(args);
}

// --- files ----------------------------------------------------------------------------

class PosixFileTest : public testing::Test {
 protected:
  PosixPlatform os_{0, nullptr};
  ScratchDir dir_;
};

TEST_F(PosixFileTest, ReportsWhyAnOpenFailed) {
  EXPECT_EQ(os_.OpenExisting(dir_.File("missing.txt").c_str()), kInvalidHandle);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOENT));
  // The directory is refused by the open itself: it may not be written.
  EXPECT_EQ(os_.OpenExisting(dir_.path().c_str()), kInvalidHandle);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(EISDIR));
  EXPECT_EQ(os_.OpenExisting(""), kInvalidHandle);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOENT));
}

TEST_F(PosixFileTest, LeavesTheDescriptorInheritable) {
  WriteFileBytes(dir_.File("a.txt"), "a");
  const FileHandle file = os_.OpenExisting(dir_.File("a.txt").c_str());
  ASSERT_NE(file, kInvalidHandle);
  const int flags = fcntl(static_cast<int>(file), F_GETFD);
  ASSERT_NE(flags, -1);
  EXPECT_EQ(flags & FD_CLOEXEC, 0);
  EXPECT_TRUE(os_.CloseFile(file));
}

TEST_F(PosixFileTest, TakesAFifoAsAPipeThatCannotMove) {
  const std::string path = dir_.File("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Read and write access: the open does not wait for a writer.
  const FileHandle fifo = os_.OpenExisting(path.c_str());
  ASSERT_NE(fifo, kInvalidHandle);
  EXPECT_EQ(os_.QueryFileType(fifo), kFileTypePipe);
  for (const MoveMethod method : {MoveMethod::Begin, MoveMethod::Current, MoveMethod::End}) {
    EXPECT_EQ(os_.SetPointer(fifo, 0, method), kInvalidSetFilePointer);
    EXPECT_EQ(os_.LastError(), PosixErrorCode(ESPIPE));
  }
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(fifo, "ab", 2, &done));
  char bytes[4] = {};
  EXPECT_TRUE(os_.ReadBytes(fifo, bytes, sizeof bytes, &done));
  EXPECT_EQ(std::string(bytes, done), "ab");
  EXPECT_TRUE(os_.CloseFile(fifo));
}

TEST_F(PosixFileTest, TakesSocketsAsPipesAndABadDescriptorAsUnknown) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  EXPECT_EQ(os_.QueryFileType(ends[0]), kFileTypePipe);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(os_.QueryFileType(ends[0]), kFileTypeUnknown);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(EBADF));
}

// A block device is a kind the fill refuses: written in place, a disk's
// content would shift and a shorter output could not be cut off.
TEST_F(PosixFileTest, RefusesToSortABlockDeviceIntoAKind) {
  const std::string image = dir_.File("disk.img");
  WriteFileBytes(image, std::string(64 * 1024, 'a'));
  const LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << loop.Why();
  const FileHandle device = os_.OpenExisting(loop.Path().c_str());
  ASSERT_NE(device, kInvalidHandle);
  EXPECT_EQ(os_.QueryFileType(device), kFileTypeUnknown);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOTSUP));
  EXPECT_TRUE(os_.CloseFile(device));
}

// Windows reports the end of a pipe whose writers have gone as error 109;
// here the read simply gives no bytes, which the stream takes as the end too.
TEST_F(PosixFileTest, ReadsTheEndOfAPipeAsNoBytes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(os_.QueryFileType(ends[0]), kFileTypePipe);
  close(ends[1]);
  char byte = 0;
  std::uint32_t done = 1;
  EXPECT_TRUE(os_.ReadBytes(ends[0], &byte, 1, &done));
  EXPECT_EQ(done, 0u);
  close(ends[0]);
}

// Runs `child` in a forked process and gives its exit status, or -1 when it
// did not exit normally (a signal killed it).
int RunInChild(int (*child)(const std::string&), const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child(path));
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The permission bits do not stop root, so the refusal is shown as a user
// without privileges: the same open succeeds on a writable file beside it.
int OpenAsUnprivilegedUser(const std::string& dir) {
  if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
  PosixPlatform os(0, nullptr);
  const FileHandle writable = os.OpenExisting((dir + "/writable.txt").c_str());
  if (writable == kInvalidHandle) return 11;
  os.CloseFile(writable);
  if (os.OpenExisting((dir + "/read-only.txt").c_str()) != kInvalidHandle) return 12;
  return os.LastError() == PosixErrorCode(EACCES) ? 0 : 13;
}

TEST_F(PosixFileTest, RefusesAReadOnlyFileToAUserWithoutPrivileges) {
  if (geteuid() != 0) GTEST_SKIP() << "the shared test covers this for an ordinary user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  WriteFileBytes(dir_.File("writable.txt"), "w");
  ASSERT_EQ(chmod(dir_.File("writable.txt").c_str(), 0666), 0);
  WriteFileBytes(dir_.File("read-only.txt"), "keep\x1A");
  ASSERT_EQ(chmod(dir_.File("read-only.txt").c_str(), 0444), 0);
  EXPECT_EQ(RunInChild(OpenAsUnprivilegedUser, dir_.path()), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("read-only.txt")), "keep\x1A");
}

// With the default action SIGXFSZ would kill the process at the first call
// beyond the limit; the constructor turns that into a failed call.
int GrowBeyondTheSizeLimit(const std::string& path) {
  signal(SIGXFSZ, SIG_DFL);
  PosixPlatform os(0, nullptr);
  const rlimit limit{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  const FileHandle file = os.OpenExisting(path.c_str());
  if (file == kInvalidHandle) return 11;
  const int fd = static_cast<int>(file);
  struct stat status {};
  const timespec old_times[2] = {{978307200, 0}, {978307200, 0}};
  if (futimens(fd, old_times) != 0) return 21;
  if (os.Reserve(file, 8192) || os.LastError() != PosixErrorCode(EFBIG)) return 12;
  if (fstat(fd, &status) != 0 || status.st_size != 3) return 13;
  if (status.st_mtim.tv_sec != 978307200 || status.st_mtim.tv_nsec != 0)
    return 22;  // left unstamped
  if (!os.Reserve(file, 4096)) return 14;
  if (fstat(fd, &status) != 0 || status.st_size != 4096) return 15;
  std::uint32_t done = 0;
  if (!os.SetPointer64(file, 4096, MoveMethod::Begin, nullptr)) return 16;
  if (os.WriteBytes(file, "x", 1, &done) || os.LastError() != PosixErrorCode(EFBIG)) return 17;
  if (!os.SetPointer64(file, 5000, MoveMethod::Begin, nullptr)) return 18;
  if (os.SetEnd(file) || os.LastError() != PosixErrorCode(EFBIG)) return 19;
  return os.CloseFile(file) ? 0 : 20;
}

TEST_F(PosixFileTest, FailsInsteadOfDyingBeyondTheFileSizeLimit) {
  const std::string path = dir_.File("limited.txt");
  WriteFileBytes(path, "abc");
  EXPECT_EQ(RunInChild(GrowBeyondTheSizeLimit, path), 0);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes.substr(0, 3), "abc");
}

// The constructor opens each of 0, 1 and 2 that the caller left closed on
// /dev/null; the child closes the descriptors `closed` names ("02": 0 and 2)
// first. Its status says which descriptor was left closed (10 + fd) or
// opened on something else (20 + fd).
int MakeThePlatformWithDescriptorsClosed(const std::string& closed) {
  for (const char fd : closed) close(fd - '0');
  PosixPlatform os(0, nullptr);
  struct stat null_device {};
  if (stat("/dev/null", &null_device) != 0) return 30;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) return 10 + fd;
    struct stat opened {};
    if (closed.find(static_cast<char>('0' + fd)) != std::string::npos &&
        (fstat(fd, &opened) != 0 || opened.st_rdev != null_device.st_rdev)) {
      return 20 + fd;
    }
  }
  return 0;
}

TEST(PosixStandardDescriptorsTest, ClosedOnesAreOpenedOnTheNullDevice) {
  for (const char* closed : {"0", "1", "2", "01", "02", "12", "012"}) {
    SCOPED_TRACE(std::string("closed: ") + closed);
    EXPECT_EQ(RunInChild(MakeThePlatformWithDescriptorsClosed, closed), 0);
  }
}

// The limit checks look only: a length past the size limit is refused with
// EFBIG for any length of file, one up to it passes, and the file is as it was.
int CheckRoomUnderTheSizeLimit(const std::string& path) {
  PosixPlatform os(0, nullptr);
  const rlimit limit{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  const FileHandle file = os.OpenExisting(path.c_str());
  if (file == kInvalidHandle) return 11;
  if (os.CheckRoom(file, 4097) || os.LastError() != PosixErrorCode(EFBIG)) return 12;
  if (os.CheckRoom(file, 4500) || os.LastError() != PosixErrorCode(EFBIG)) return 13;  // shorter
  if (!os.CheckRoom(file, 4096)) return 14;
  struct stat status {};
  if (fstat(static_cast<int>(file), &status) != 0 || status.st_size != 5000) return 15;
  return os.CloseFile(file) ? 0 : 16;
}

TEST_F(PosixFileTest, CheckRoomRefusesALengthPastTheSizeLimit) {
  const std::string path = dir_.File("limited.txt");
  WriteFileBytes(path, std::string(5000, 'a'));  // already past the limit
  EXPECT_EQ(RunInChild(CheckRoomUnderTheSizeLimit, path), 0);
}

// On a small ext4 file system, nearly full, as root: the free blocks that
// statvfs shows root include some that ext4 keeps for itself, so the check
// lets the growth pass, and the claim fails after ext4 has grown and stamped
// the file. The claim must undo both: the old length, not the grown one, and
// the old time to the nanosecond.
TEST_F(PosixFileTest, ClaimThatFailsAfterExt4GrewTheFileLeavesNoTrace) {
  const std::string disk = SmallExt4DiskPath();
  if (disk.empty()) GTEST_SKIP() << "no small ext4 file system is mounted (FT_SMALL_EXT4_DISK)";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, who may set the times back";
  const std::string path = disk + "/claimed.txt";
  const std::string filler = disk + "/filler";
  const std::string before(300000, 'k');
  // A time long past, and one in this very second that only its digits
  // below the second tell from the claim's own stamp.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec this_second{now.tv_sec, now.tv_nsec < 500000000 ? 999999999 : 1};
  for (const timespec time : {timespec{978307200, 123456789}, this_second}) {
    SCOPED_TRACE(time.tv_nsec);
    WriteFileBytes(path, before);
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const std::int64_t time_before = ModifiedTime(path);
    const std::int64_t filled = FillUpDisk(filler);
    ResizeFile(filler, filled > 8192 ? filled - 8192 : 0);

    const FileHandle file = os_.OpenExisting(path.c_str());
    ASSERT_NE(file, kInvalidHandle);
    const std::int64_t grown = 300000 + 40000;
    EXPECT_EQ(ModifiedTime(path), time_before);
    EXPECT_FALSE(os_.Reserve(file, grown));
    EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
    os_.CloseFile(file);
    EXPECT_EQ(FileSize(path), 300000);
    EXPECT_EQ(ModifiedTime(path), time_before);
    EXPECT_TRUE(ReadFileBytes(path) == before) << "the failed claim changed the file";
    RemoveFile(filler);
    RemoveFile(path);
  }
}

// On tmpfs, which keeps no map of a file's blocks on a disk, the room check
// takes a growth that needs exactly the free blocks, whether the new length
// is a whole number of blocks or not, and refuses one byte more.
TEST_F(PosixFileTest, RoomCheckTakesAnExactFitAndNoMore) {
  const std::string disk = SmallDiskPath();
  if (disk.empty()) GTEST_SKIP() << "no small tmpfs is mounted (FT_SMALL_DISK)";
  const std::string path = disk + "/fit.txt";
  for (const std::int64_t size : {0, 1000, 4096}) {
    SCOPED_TRACE(size);
    WriteFileBytes(path, std::string(static_cast<std::size_t>(size), 'k'));
    const FileHandle file = os_.OpenExisting(path.c_str());
    ASSERT_NE(file, kInvalidHandle);
    struct statvfs disk_state {};
    ASSERT_EQ(fstatvfs(static_cast<int>(file), &disk_state), 0);
    const auto block = static_cast<std::int64_t>(disk_state.f_frsize);
    const auto free_blocks =
        static_cast<std::int64_t>(geteuid() == 0 ? disk_state.f_bfree : disk_state.f_bavail);
    // The file's own last block, and every free one.
    const std::int64_t fits = (size + block - 1) / block * block + free_blocks * block;
    EXPECT_TRUE(os_.CheckRoom(file, fits));
    EXPECT_TRUE(os_.CheckRoom(file, fits - 1));
    EXPECT_FALSE(os_.CheckRoom(file, fits + 1));
    EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
    os_.CloseFile(file);
  }
  RemoveFile(path);
}

// --- transfers interrupted by a signal ----------------------------------------------

std::atomic<int> g_signals_caught{0};
extern "C" void CountSignal(int) { g_signals_caught.fetch_add(1); }

// Whether thread `tid` of this process is blocked in system call `number`,
// as /proc shows it; nullopt when /proc cannot tell.
std::optional<bool> BlockedIn(pid_t tid, long number) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(file >> first)) return std::nullopt;
  return first == std::to_string(number);
}

// A transfer on a FIFO that blocks, a signal that interrupts it (its handler
// installed without SA_RESTART, so the call fails with EINTR), and only then
// what unblocks it: a platform call that gave up on EINTR would fail.
class InterruptedTransferTest : public PosixFileTest {
 protected:
  void SetUp() override {
    // An emulated thread blocks in the emulator's own call, by this
    // machine's number: /proc would never show the awaited one.
    if (UnderEmulator()) {
      GTEST_SKIP() << "under an emulator /proc shows the emulator's calls, not the test's";
    }
    struct sigaction count {};
    count.sa_handler = CountSignal;
    sigemptyset(&count.sa_mask);
    count.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &count, &previous_), 0);
    path_ = dir_.File("fifo");
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    fifo_ = os_.OpenExisting(path_.c_str());
    ASSERT_NE(fifo_, kInvalidHandle);
    // A second end that never blocks, to fill or drain the FIFO around the call.
    other_end_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(other_end_, 0);
  }
  void TearDown() override {
    if (other_end_ >= 0) close(other_end_);
    if (fifo_ != kInvalidHandle) os_.CloseFile(fifo_);
    sigaction(SIGUSR1, &previous_, nullptr);
  }

  // Runs `transfer` on a thread of its own, waits until that thread is
  // blocked in system call `number`, signals it, and once the handler has
  // run, calls `unblock`. Skips where /proc cannot show the blocked call.
  void InterruptThenUnblock(long number, const std::function<void()>& transfer,
                            const std::function<void()>& unblock) {
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      transfer();
    });
    while (tid == 0) std::this_thread::yield();
    std::optional<bool> blocked;
    while ((blocked = BlockedIn(tid, number)) == false) std::this_thread::yield();
    const int caught = g_signals_caught;
    if (blocked) {
      pthread_kill(worker.native_handle(), SIGUSR1);
      while (g_signals_caught == caught) std::this_thread::yield();
    }
    unblock();
    worker.join();
    if (!blocked) GTEST_SKIP() << "/proc does not show which call a thread is blocked in";
  }

  std::string path_;
  FileHandle fifo_ = kInvalidHandle;
  int other_end_ = -1;
  struct sigaction previous_ {};
};

TEST_F(InterruptedTransferTest, ReadIsRetried) {
  bool read = false;
  char bytes[16] = {};
  std::uint32_t done = 0;
  InterruptThenUnblock(
      SYS_read, [&] { read = os_.ReadBytes(fifo_, bytes, sizeof bytes, &done); },
      [&] { ASSERT_EQ(write(other_end_, "abc", 3), 3); });
  EXPECT_TRUE(read);
  EXPECT_EQ(std::string(bytes, done), "abc");
}

TEST_F(InterruptedTransferTest, WriteIsRetried) {
  // Fill the FIFO, so that the write waits for room.
  std::string filler(4096, 'f');
  std::size_t stored = 0;
  for (ssize_t n; (n = write(other_end_, filler.data(), filler.size())) > 0;) {
    stored += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(errno, EAGAIN);
  bool written = false;
  std::uint32_t done = 0;
  InterruptThenUnblock(
      SYS_write, [&] { written = os_.WriteBytes(fifo_, "abc", 3, &done); },
      [&] {
        for (std::size_t drained = 0; drained < stored;) {
          const ssize_t n =
              read(other_end_, filler.data(), std::min(filler.size(), stored - drained));
          if (n > 0) drained += static_cast<std::size_t>(n);
        }
      });
  EXPECT_TRUE(written);
  EXPECT_EQ(done, 3u);
  char bytes[8] = {};
  EXPECT_EQ(read(other_end_, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
}

// --- memory -------------------------------------------------------------------

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps;
// empty when that cannot be read.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= wanted && wanted < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line + " ";
    }
  }
  return "";
}

// Large zeroed blocks (the template buffer) ask for huge pages over the whole
// 2 MiB stretches inside them; every byte is still there, zero and writable,
// whatever the block's alignment.
TEST(PosixMemoryTest, LargeZeroedBlocksAreWholeAndAdvisedHuge) {
  // qemu-user takes the advice and passes it on to nothing.
  const bool advice_reaches_the_system = !UnderEmulator();
  PosixPlatform os(0, nullptr);
  for (const std::size_t size : {std::size_t{4} << 20, (std::size_t{6} << 20) + 12345}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {  // the second may reuse the first's memory
      auto* block = static_cast<unsigned char*>(os.Allocate(size, true));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(std::count(block, block + size, 0), static_cast<std::ptrdiff_t>(size));
      std::memset(block, 0x5A, size);
      const std::string flags = MappingFlags(block + size / 2);
      if (advice_reaches_the_system && !flags.empty() &&
          access("/sys/kernel/mm/transparent_hugepage", F_OK) == 0) {
        EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
      }
      os.Release(block);
    }
  }
  if (!advice_reaches_the_system) {
    GTEST_SKIP() << "the blocks are whole and zero; under an emulator the huge-page advice "
                    "reaches no system, so it is not checked";
  }
}

// Where the copy place rule applies, a large block asked placed lies
// kPlacedOffset bytes past a page boundary, where the system copies between
// it and the page cache at full speed. One is placed at a time: a second,
// held with it, comes from the C library, and both are whole and zero;
// once the first is given back, the next is placed again. Where the rule
// does not apply, nothing is placed.
TEST(PosixMemoryTest, OneLargeBlockAtATimeIsPlacedWhereTheCopyRuleApplies) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  const auto page_offset = [](const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % kCopyPage;
  };
  PosixPlatform os(0, nullptr);
  os.SetCopyRule(CopyPlaceRule{.applies = true});
  auto* first = static_cast<unsigned char*>(os.AllocatePlaced(kSize));
  auto* second = static_cast<unsigned char*>(os.AllocatePlaced(kSize));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(page_offset(first), kPlacedOffset);
  for (unsigned char* block : {first, second}) {
    EXPECT_EQ(std::count(block, block + kSize, 0), static_cast<std::ptrdiff_t>(kSize));
    std::memset(block, 0x5A, kSize);
  }
  os.Release(first);
  os.Release(second);
  auto* third = static_cast<unsigned char*>(os.AllocatePlaced(kSize));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(page_offset(third), kPlacedOffset);
  EXPECT_EQ(std::count(third, third + kSize, 0), static_cast<std::ptrdiff_t>(kSize));
  os.Release(third);
  // Small blocks, and blocks asked with Allocate, stay the C library's.
  // Where those lie in their pages is the library's affair (the sanitizer's
  // allocator puts a large one half a page in too): they are whole, and
  // their release leaves the placing to the next large block.
  auto* small = static_cast<unsigned char*>(os.AllocatePlaced(kPlacedFrom - 1));
  auto* plain = static_cast<unsigned char*>(os.Allocate(kSize, true));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::count(plain, plain + kSize, 0), static_cast<std::ptrdiff_t>(kSize));
  os.Release(small);
  os.Release(plain);
  os.Release(nullptr);
  auto* fourth = static_cast<unsigned char*>(os.AllocatePlaced(kSize));
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(page_offset(fourth), kPlacedOffset);
  os.Release(fourth);

  PosixPlatform unruled(0, nullptr);
  unruled.SetCopyRule(CopyPlaceRule{});
  auto* zeroed = static_cast<unsigned char*>(unruled.AllocatePlaced(kSize));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + kSize, 0), static_cast<std::ptrdiff_t>(kSize));
  unruled.Release(zeroed);
}

// The processor's family from CPUID leaf 1, which decides whether the rule
// applies: the extended family counts only under base family 0Fh.
TEST(PosixMemoryTest, ProcessorFamilyReadsTheExtendedFamilyUnderBaseFamily0Fh) {
  struct Case {
    unsigned eax;
    unsigned family;
  };
  const Case cases[] = {
      {0x00A10F11u, 0x19u},  // AMD EPYC 9004 (Zen 4)
      {0x00B40F40u, 0x1Au},  // AMD Zen 5
      {0x000806F8u, 0x6u},   // Intel Xeon (Sapphire Rapids): extended family ignored
      {0x00100F00u, 0x10u},  // base 0Fh with extended 1
      {0x00F00600u, 0x6u},   // an extended family beside base 6 is not added
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorFamilyOf(c.eax), c.family) << std::hex << c.eax;
    EXPECT_EQ(ProcessorFamilyOf(c.eax) == kCopyRuleFamily, c.family == 0x19u) << std::hex << c.eax;
  }
}

}  // namespace
