// The POSIX platform's failure paths on real files, reached by changing an
// entry of the call table (posix_calls.h) for one test: a claim that fails
// after it grew and stamped the file, a lock held elsewhere, a room check
// against free space the test sets, and short or failed transfers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_platform.h"
#include "platform/room_margin.h"
#include "tests/support/real_files.h"

namespace {

// What the stand-ins do, set by each test.
int g_failure = ENOSPC;           // the errno a stand-in fails with
int g_calls_seen = 0;             // calls a stand-in has seen
int g_fail_from_call = 1;         // the first call that goes through (1-based)
std::uint64_t g_free_blocks = 0;  // what fstatvfs shows, in blocks of 4 KiB
constexpr std::uint64_t kBlock = 4096;

// Grows the file and stamps it, as ext4 does, and only then reports no room.
int FallocateThatFailsAfterGrowing(int fd, off_t offset, off_t length) {
  PosixSystemCalls().ftruncate(fd, offset + length / 2);
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ::futimens(fd, now);
  return g_failure;
}

int FallocateThatFails(int, off_t, off_t) { return g_failure; }

int FlockThatFails(int, int) {
  errno = g_failure;
  return -1;
}

int FlockInterruptedOnce(int fd, int operation) {
  if (++g_calls_seen == 1) {
    errno = EINTR;
    return -1;
  }
  return ::flock(fd, operation);
}

int FstatvfsOf(int fd, struct statvfs* disk) {
  if (::fstatvfs(fd, disk) != 0) return -1;
  disk->f_frsize = kBlock;
  disk->f_bsize = kBlock;
  disk->f_bfree = g_free_blocks;
  disk->f_bavail = g_free_blocks;
  return 0;
}

// Whether the file at `path` lies in memory (tmpfs), where no map is counted.
bool InMemory(const std::string& path) {
  struct statfs kind {};
  return statfs(path.c_str(), &kind) == 0 && kind.f_type == 0x01021994;
}

ssize_t WriteThatFallsShort(int fd, const void* source, size_t size) {
  return ::write(fd, source, size / 2);
}

ssize_t WriteThatFails(int, const void*, size_t) {
  errno = g_failure;
  return -1;
}

// A gathered write that the file takes only in part: the first run and
// half the second.
ssize_t WritevThatFallsShort(int fd, const struct iovec* runs, int count) {
  if (count < 2) return ::writev(fd, runs, count);
  const iovec part[2] = {runs[0], {runs[1].iov_base, runs[1].iov_len / 2}};
  return ::writev(fd, part, 2);
}

ssize_t WritevThatFails(int, const struct iovec*, int) {
  errno = g_failure;
  return -1;
}

// Interrupted `g_fail_from_call - 1` times before the real call.
ssize_t WritevInterrupted(int fd, const struct iovec* runs, int count) {
  if (++g_calls_seen < g_fail_from_call) {
    errno = EINTR;
    return -1;
  }
  return ::writev(fd, runs, count);
}

// Interrupted `g_fail_from_call - 1` times before the real call.
ssize_t ReadInterrupted(int fd, void* destination, size_t size) {
  if (++g_calls_seen < g_fail_from_call) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, destination, size);
}

int FtruncateThatFails(int, off_t) {
  errno = g_failure;
  return -1;
}

class FaultedCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_failure = ENOSPC;
    g_calls_seen = 0;
    g_fail_from_call = 1;
    path_ = dir_.File("faulted.txt");
  }
  void TearDown() override { PosixSystemCalls() = RealPosixCalls(); }

  FileHandle Open(const std::string& content) {
    WriteFileBytes(path_, content);
    SetOldModifiedTime(path_);
    return os_.OpenExisting(path_.c_str());
  }

  PosixPlatform os_{0, nullptr};
  ScratchDir dir_;
  std::string path_;
};

// A claim that fails, at once or after the file system grew and stamped the
// file, leaves its length, bytes and time as they were, and says why.
TEST_F(FaultedCallsTest, ClaimThatFailsLeavesNoTrace) {
  const struct {
    const char* what;
    int (*stand_in)(int, off_t, off_t);
  } cases[] = {
      {"fails at once", FallocateThatFails},
      {"fails after growing and stamping the file", FallocateThatFailsAfterGrowing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before(5000, 'k');
    const FileHandle file = Open(before);
    ASSERT_NE(file, kInvalidHandle);
    const std::int64_t time_before = ModifiedTime(path_);
    PosixSystemCalls().posix_fallocate = c.stand_in;
    EXPECT_FALSE(os_.Reserve(file, 400000));
    EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
    PosixSystemCalls() = RealPosixCalls();
    EXPECT_TRUE(os_.CloseFile(file));
    EXPECT_EQ(FileSize(path_), 5000);
    EXPECT_TRUE(ReadFileBytes(path_) == before) << "the failed claim changed the bytes";
    EXPECT_EQ(ModifiedTime(path_), time_before);
  }
}

// A claim whose undoing fails too still reports the claim's own failure.
TEST_F(FaultedCallsTest, ClaimWhoseUndoingFailsStillSaysWhyTheClaimFailed) {
  const FileHandle file = Open("abc");
  ASSERT_NE(file, kInvalidHandle);
  PosixSystemCalls().posix_fallocate = FallocateThatFailsAfterGrowing;
  PosixSystemCalls().ftruncate = FtruncateThatFails;
  EXPECT_FALSE(os_.Reserve(file, 100000));
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
  PosixSystemCalls() = RealPosixCalls();
  os_.CloseFile(file);
}

// A lock held elsewhere is worth waiting for; an interrupted try is tried
// again; any other failure is no held lock.
TEST_F(FaultedCallsTest, OnlyALockHeldElsewhereIsAHeldLock) {
  const FileHandle file = Open("x");
  ASSERT_NE(file, kInvalidHandle);
  const struct {
    const char* what;
    int (*stand_in)(int, int);
    int failure;
    bool taken;
    std::uint32_t seen;
  } cases[] = {
      {"held elsewhere", FlockThatFails, EWOULDBLOCK, false, kErrorLockViolation},
      {"no locks left", FlockThatFails, ENOLCK, false, PosixErrorCode(ENOLCK)},
      {"interrupted once", FlockInterruptedOnce, EINTR, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_failure = c.failure;
    g_calls_seen = 0;
    PosixSystemCalls().flock = c.stand_in;
    EXPECT_EQ(os_.TryLockForFill(file), c.taken);
    if (!c.taken) {
      EXPECT_EQ(os_.LastError(), c.seen);
    }
  }
  PosixSystemCalls() = RealPosixCalls();
  os_.CloseFile(file);
}

// The room check against a disk whose free blocks the test sets: the blocks
// of the growth and of the file system's map of them must fit, and an exact
// fit passes.
TEST_F(FaultedCallsTest, RoomCheckTakesAnExactFitAndNoMore) {
  const FileHandle file = Open("");
  ASSERT_NE(file, kInvalidHandle);
  PosixSystemCalls().fstatvfs = FstatvfsOf;
  // The scratch folder may lie on tmpfs, which needs no map.
  const bool no_map = InMemory(path_);
  for (const std::uint64_t blocks : {1u, 10u, 300u}) {
    SCOPED_TRACE(blocks);
    const std::uint64_t map = no_map ? 0 : MapBlocksFor(blocks, kBlock);
    const auto whole = static_cast<std::int64_t>(blocks * kBlock);
    g_free_blocks = blocks + map;
    EXPECT_TRUE(os_.CheckRoom(file, whole));
    EXPECT_TRUE(os_.CheckRoom(file, whole - 1));
    EXPECT_FALSE(os_.CheckRoom(file, whole + 1));
    EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
    g_free_blocks = blocks + map - 1;
    EXPECT_FALSE(os_.CheckRoom(file, whole));
  }
  PosixSystemCalls() = RealPosixCalls();
  os_.CloseFile(file);
}

// A write the file took in part is a success with its count; a failed one
// says why. Neither is tried again.
TEST_F(FaultedCallsTest, ShortAndFailedWritesAreToldApart) {
  const FileHandle file = Open("");
  ASSERT_NE(file, kInvalidHandle);
  std::uint32_t done = 99;
  PosixSystemCalls().write = WriteThatFallsShort;
  EXPECT_TRUE(os_.WriteBytes(file, "abcdefgh", 8, &done));
  EXPECT_EQ(done, 4u);
  PosixSystemCalls().write = WriteThatFails;
  EXPECT_FALSE(os_.WriteBytes(file, "abcdefgh", 8, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
  PosixSystemCalls() = RealPosixCalls();
  os_.CloseFile(file);
  EXPECT_EQ(ReadFileBytes(path_), "abcd");
}

// A gathered write puts its runs one after the other at the position, in
// one call, made again after an interruption; one the file took in part is
// a success with its count, and a failed one says why.
TEST_F(FaultedCallsTest, GatheredWritesPutTheirRunsInARowAndTellShortFromFailed) {
  const FileHandle file = Open("0123456789");
  ASSERT_NE(file, kInvalidHandle);
  const ByteRun runs[] = {{"ab", 2}, {"cdef", 4}, {"g", 1}};
  std::uint32_t done = 99;
  g_fail_from_call = 3;  // two interruptions
  PosixSystemCalls().writev = WritevInterrupted;
  EXPECT_TRUE(os_.WriteGathered(file, runs, 3, &done));
  EXPECT_EQ(done, 7u);
  EXPECT_EQ(g_calls_seen, 3);
  PosixSystemCalls().writev = WritevThatFallsShort;
  EXPECT_TRUE(os_.WriteGathered(file, runs, 3, &done));
  EXPECT_EQ(done, 4u);
  PosixSystemCalls().writev = WritevThatFails;
  EXPECT_FALSE(os_.WriteGathered(file, runs, 3, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(os_.LastError(), PosixErrorCode(ENOSPC));
  PosixSystemCalls() = RealPosixCalls();
  EXPECT_FALSE(os_.WriteGathered(file, runs, 0, &done));
  EXPECT_FALSE(os_.WriteGathered(file, runs, kMaxGatheredRuns + 1, &done));
  EXPECT_EQ(done, 0u);
  os_.CloseFile(file);
  EXPECT_EQ(ReadFileBytes(path_), "abcdefgabcd");
}

// A read interrupted by a signal before it moved a byte is made again.
TEST_F(FaultedCallsTest, InterruptedReadsAreMadeAgain) {
  const FileHandle file = Open("hello");
  ASSERT_NE(file, kInvalidHandle);
  g_fail_from_call = 4;  // three interruptions
  PosixSystemCalls().read = ReadInterrupted;
  char bytes[8] = {};
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.ReadBytes(file, bytes, sizeof bytes, &done));
  EXPECT_EQ(std::string(bytes, done), "hello");
  EXPECT_EQ(g_calls_seen, 4);
  PosixSystemCalls() = RealPosixCalls();
  os_.CloseFile(file);
}

}  // namespace
