// The platform contract: the system platform on real files, and the same
// cases on the scripted fake, so that tests over the fake show what the real
// platforms do. Both implementations (POSIX and Windows) run every case,
// since the stream relies on the same results from each; the one case the
// fake cannot run says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/room_margin.h"
#include "platform/system_platform.h"
#include "tests/fake_platform.h"
#include "tests/support/real_files.h"

// Defined beside each platform's own tests.
std::string NullDevicePath();
// Whether the system refuses this user writing to `path` (an administrator
// may write to read-only files).
bool WritingIsRefused(const std::string& path);

namespace {

constexpr std::int64_t k2GiB = std::int64_t{1} << 31;
constexpr std::int64_t k4GiB = std::int64_t{1} << 32;

class PlatformFileTest : public testing::Test {
 protected:
  PlatformFileTest() : os_(SystemPlatform()) {}
  explicit PlatformFileTest(Platform& os) : os_(os) {}

  void TearDown() override {
    for (const FileHandle file : opened_) os_.CloseFile(file);
  }

  // Opens through the platform under test; the fixture closes what opened.
  FileHandle Open(const std::string& path) {
    const FileHandle file = os_.OpenExisting(NativePath(path).c_str());
    if (file != kInvalidHandle) opened_.push_back(file);
    return file;
  }

  FileHandle OpenWith(const std::string& name, std::string_view bytes) {
    WriteFileBytes(dir_.File(name), bytes);
    return Open(dir_.File(name));
  }

  std::int64_t Position(FileHandle file) {
    std::int64_t position = -1;
    EXPECT_TRUE(os_.SetPointer64(file, 0, MoveMethod::Current, &position));
    return position;
  }

  void MoveTo(FileHandle file, std::int64_t position) {
    ASSERT_TRUE(os_.SetPointer64(file, position, MoveMethod::Begin, nullptr));
  }

  std::string Read(FileHandle file, std::uint32_t size) {
    std::string bytes(size, '\0');
    std::uint32_t done = 0;
    EXPECT_TRUE(os_.ReadBytes(file, bytes.data(), size, &done));
    bytes.resize(done);
    return bytes;
  }

  Platform& os_;
  ScratchDir dir_;

 private:
  std::vector<FileHandle> opened_;
};

// The fake comes first, so that it exists before the fixture takes it.
struct FakeHolder {
  FakePlatform fake_;
};

// The contract cases, on the system platform and on the scripted fake.
class PlatformContractTest : private FakeHolder,
                             public PlatformFileTest,
                             public testing::WithParamInterface<const char*> {
 protected:
  PlatformContractTest() : PlatformFileTest(OnFake() ? fake_ : SystemPlatform()) {}

  static bool OnFake() { return std::string(GetParam()) == "fake"; }

  // Makes a file that holds `bytes` (on the fake, its one file) and
  // returns its path.
  std::string Place(const std::string& name, std::string_view bytes) {
    const std::string path = dir_.File(name);
    if (OnFake()) {
      fake_.path = NativePath(path);
      fake_.bytes.assign(bytes.begin(), bytes.end());
    } else {
      WriteFileBytes(path, bytes);
    }
    return path;
  }

  // A file that holds `bytes`, opened.
  FileHandle OpenWith(const std::string& name, std::string_view bytes) {
    return Open(Place(name, bytes));
  }

  std::string Content(const std::string& name) {
    return OnFake() ? fake_.Content() : ReadFileBytes(dir_.File(name));
  }

  void MakeReadOnly(const std::string& path, bool read_only) {
    if (OnFake()) {
      fake_.read_only = read_only;
    } else {
      SetReadOnly(path, read_only);
    }
  }
  bool WritingRefused(const std::string& path) { return OnFake() || WritingIsRefused(path); }

  // The null device, opened: on the fake, its file as a character device.
  FileHandle OpenNullDevice() {
    if (OnFake()) {
      fake_.path = NativePath(NullDevicePath());
      fake_.file_type = kFileTypeChar;
      fake_.bytes.clear();
    }
    return Open(NullDevicePath());
  }
};

// --- open ---------------------------------------------------------------------

TEST_P(PlatformContractTest, OpensAnExistingFileForReadingAndWritingAsADiskFile) {
  const FileHandle file = OpenWith("plain.txt", "abc");
  ASSERT_NE(file, kInvalidHandle);
  EXPECT_EQ(os_.QueryFileType(file), kFileTypeDisk);
  EXPECT_EQ(Position(file), 0);
  EXPECT_EQ(Read(file, 3), "abc");
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(file, "d", 1, &done));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(Content("plain.txt"), "abcd");
}

TEST_P(PlatformContractTest, OpensAPathWithCharactersBeyondAscii) {
  const FileHandle file = OpenWith("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.txt", "x");
  ASSERT_NE(file, kInvalidHandle);
  EXPECT_EQ(Read(file, 1), "x");
}

TEST_P(PlatformContractTest, RefusesWhatIsNotAnExistingFile) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a missing file", dir_.File("missing.txt")},
      {"a file in a missing directory", dir_.File("missing") + "/x.txt"},
      {"a directory", dir_.path()},
      {"an empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Open(c.path), kInvalidHandle);
    const std::uint32_t error = os_.LastError();
    EXPECT_NE(error, kErrorNone);
    EXPECT_NE(error, kErrorNegativeSeek);
    EXPECT_NE(error, kErrorBrokenPipe);
  }
  EXPECT_FALSE(FileExists(dir_.File("missing.txt")));
  EXPECT_FALSE(FileExists(dir_.File("missing")));
}

TEST_P(PlatformContractTest, RefusesAReadOnlyFileAndLeavesItUnchanged) {
  const std::string path = Place("read-only.txt", "keep\x1A");
  MakeReadOnly(path, true);
  if (!WritingRefused(path)) GTEST_SKIP() << "this user may write to read-only files";
  EXPECT_EQ(Open(path), kInvalidHandle);
  EXPECT_NE(os_.LastError(), kErrorNone);
  MakeReadOnly(path, false);
  EXPECT_EQ(Content("read-only.txt"), "keep\x1A");
}

TEST_P(PlatformContractTest, OpensTheNullDeviceAsACharacterDevice) {
  const FileHandle device = OpenNullDevice();
  ASSERT_NE(device, kInvalidHandle);
  EXPECT_EQ(os_.QueryFileType(device), kFileTypeChar);
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(device, "abc", 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(Read(device, 8), "");
}

// --- the 32-bit move ---------------------------------------------------------------

struct MoveCase {
  const char* what;
  std::int64_t start;
  std::int32_t distance;
  MoveMethod method;
  std::uint32_t result;  // kInvalidSetFilePointer for a refusal
  std::uint32_t error;   // kErrorNone on success
  std::int64_t position_after;
};

constexpr std::uint32_t kRefused = kInvalidSetFilePointer;
// Refused with some code other than kErrorNegativeSeek, which differs from
// platform to platform.
constexpr std::uint32_t kSomeOtherError = 0xFFFFFFFF;

TEST_P(PlatformContractTest, MovesThePositionAsThe32BitMoveDoes) {
  const MoveCase cases[] = {
      {"from the start", 5, 3, MoveMethod::Begin, 3, kErrorNone, 3},
      {"forward from the current position", 3, 4, MoveMethod::Current, 7, kErrorNone, 7},
      {"back from the current position", 7, -7, MoveMethod::Current, 0, kErrorNone, 0},
      {"to the end", 0, 0, MoveMethod::End, 10, kErrorNone, 10},
      {"back from the end", 0, -1, MoveMethod::End, 9, kErrorNone, 9},
      {"beyond the end", 0, 6, MoveMethod::End, 16, kErrorNone, 16},
      {"to the largest signed distance", 0, 0x7FFFFFFF, MoveMethod::Begin, 0x7FFFFFFF, kErrorNone,
       0x7FFFFFFF},
      {"before the start", 4, -1, MoveMethod::Begin, kRefused, kErrorNegativeSeek, 4},
      {"before the start from the current position", 4, -5, MoveMethod::Current, kRefused,
       kErrorNegativeSeek, 4},
      {"before the start from the end", 4, -11, MoveMethod::End, kRefused, kErrorNegativeSeek, 4},
      // 0xFFFFFFFF is the refusal value itself, so no move may end there.
      {"to 0xFFFFFFFF", 0xFFFFFFFE, 1, MoveMethod::Current, kRefused, kSomeOtherError, 0xFFFFFFFE},
      {"to the largest position", 0xFFFFFFFD, 1, MoveMethod::Current, 0xFFFFFFFE, kErrorNone,
       0xFFFFFFFE},
  };
  const std::string content = "0123456789";
  const FileHandle file = OpenWith("ten.txt", content);
  ASSERT_NE(file, kInvalidHandle);
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    MoveTo(file, c.start);
    EXPECT_EQ(os_.SetPointer(file, c.distance, c.method), c.result);
    if (c.error == kSomeOtherError) {
      EXPECT_NE(os_.LastError(), kErrorNone);
      EXPECT_NE(os_.LastError(), kErrorNegativeSeek);
    } else {
      EXPECT_EQ(os_.LastError(), c.error);
    }
    EXPECT_EQ(Position(file), c.position_after);
    if (c.position_after < 10) {
      EXPECT_EQ(Read(file, 1), content.substr(static_cast<std::size_t>(c.position_after), 1));
    }
  }
  EXPECT_EQ(Content("ten.txt"), content);
}

TEST_P(PlatformContractTest, TakesAnEmptyFilesEndMarkMoveAsANegativeSeek) {
  const FileHandle file = OpenWith("empty.txt", "");
  ASSERT_NE(file, kInvalidHandle);
  EXPECT_EQ(os_.SetPointer(file, -1, MoveMethod::End), kRefused);
  EXPECT_EQ(os_.LastError(), kErrorNegativeSeek);
  EXPECT_EQ(Position(file), 0);
}

struct LargeMoveCase {
  const char* what;
  std::int64_t size;
  std::int64_t start;
  std::int32_t distance;
  MoveMethod method;
  std::uint32_t result;  // kRefused: refused with a code other than kErrorNegativeSeek
};

// Files beyond 2 GiB, made sparse so that they cost no disk space: positions
// stay exact up to 0xFFFFFFFE, and a position the 32-bit result cannot carry
// is refused, which is what makes the open turn away files of 4 GiB or more.
// The system platform alone: the fake holds its file as bytes in memory, and
// 4 GiB of them cannot be had there (its moves run the same arithmetic as
// MovesThePositionAsThe32BitMoveDoes shows up to 0xFFFFFFFE).
TEST_F(PlatformFileTest, MovesExactlyInFilesBeyond2GiB) {
  const LargeMoveCase cases[] = {
      {"to the end of 2 GiB + 10", k2GiB + 10, 0, 0, MoveMethod::End, 0x8000000Au},
      {"back from the end of 2 GiB + 10", k2GiB + 10, 0, -10, MoveMethod::End, 0x80000000u},
      {"across 2^31 from the current position", k2GiB + 10, 0x7FFFFFFF, 1, MoveMethod::Current,
       0x80000000u},
      {"to the last byte of 4 GiB - 1", k4GiB - 1, 0, -1, MoveMethod::End, 0xFFFFFFFEu},
      {"to the end of 4 GiB - 1", k4GiB - 1, 0, 0, MoveMethod::End, kRefused},
      {"to the last byte of 4 GiB", k4GiB, 0, -1, MoveMethod::End, kRefused},
      {"to the last byte of 4 GiB + 1", k4GiB + 1, 0, -1, MoveMethod::End, kRefused},
      {"up to 0xFFFFFFFE from the current position", k4GiB + 1, 0xFFFFFFF0, 0x0E,
       MoveMethod::Current, 0xFFFFFFFEu},
      {"past 0xFFFFFFFE from the current position", k4GiB + 1, 0xFFFFFFF0, 0x0F,
       MoveMethod::Current, kRefused},
      {"from beyond 4 GiB", k4GiB + 1, k4GiB, 0, MoveMethod::Current, kRefused},
  };
  int serial = 0;
  for (const LargeMoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.File("large-" + std::to_string(++serial) + ".bin");
    if (!MakeSparseFile(path, c.size, "z")) GTEST_SKIP() << "no sparse files here";
    const FileHandle file = Open(path);
    ASSERT_NE(file, kInvalidHandle);
    MoveTo(file, c.start);
    EXPECT_EQ(os_.SetPointer(file, c.distance, c.method), c.result);
    if (c.result == kRefused) {
      EXPECT_NE(os_.LastError(), kErrorNone);
      EXPECT_NE(os_.LastError(), kErrorNegativeSeek);
      EXPECT_EQ(Position(file), c.start);
    } else {
      EXPECT_EQ(os_.LastError(), kErrorNone);
      EXPECT_EQ(Position(file), c.result);
    }
    std::int64_t end = 0;
    EXPECT_TRUE(os_.SetPointer64(file, 0, MoveMethod::End, &end));
    EXPECT_EQ(end, c.size);
    EXPECT_TRUE(os_.SetPointer64(file, -1, MoveMethod::Current, nullptr));
    EXPECT_EQ(Read(file, 4), "z");
  }
}

// --- reading, writing and the file's length --------------------------------------

TEST_P(PlatformContractTest, ReadsAndWritesAtThePosition) {
  const FileHandle file = OpenWith("rw.txt", "abcdef");
  ASSERT_NE(file, kInvalidHandle);
  MoveTo(file, 2);
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(file, "XY", 2, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(Position(file), 4);
  EXPECT_EQ(Read(file, 100), "ef");
  EXPECT_EQ(Read(file, 100), "");  // the end of the file: success with no bytes
  MoveTo(file, 8);
  EXPECT_TRUE(os_.WriteBytes(file, "Z", 1, &done));
  EXPECT_EQ(Content("rw.txt"), std::string("abXYef\0\0Z", 9));
}

TEST_P(PlatformContractTest, SetsTheEndAtThePosition) {
  const FileHandle file = OpenWith("cut.txt", "abcdef");
  ASSERT_NE(file, kInvalidHandle);
  MoveTo(file, 3);
  EXPECT_TRUE(os_.SetEnd(file));
  EXPECT_EQ(Position(file), 3);
  EXPECT_EQ(Content("cut.txt"), "abc");
  MoveTo(file, 5);
  EXPECT_TRUE(os_.SetEnd(file));
  EXPECT_EQ(Content("cut.txt"), std::string("abc\0\0", 5));
}

TEST_P(PlatformContractTest, ReserveExtendsAShorterFileKeepingItsBytesAndPosition) {
  const FileHandle file = OpenWith("grow.txt", "abc");
  ASSERT_NE(file, kInvalidHandle);
  MoveTo(file, 1);
  EXPECT_TRUE(os_.Reserve(file, 5000));
  EXPECT_EQ(Position(file), 1);
  const std::string bytes = Content("grow.txt");
  ASSERT_EQ(bytes.size(), 5000u);
  EXPECT_EQ(bytes.substr(0, 3), "abc");
  EXPECT_EQ(bytes.find_first_not_of('\0', 3), std::string::npos);
  EXPECT_EQ(Read(file, 2), "bc");
}

TEST_P(PlatformContractTest, ReserveOfNoMoreThanTheLengthChangesNothing) {
  const FileHandle file = OpenWith("same.txt", "abcdef");
  ASSERT_NE(file, kInvalidHandle);
  MoveTo(file, 2);
  for (const std::int64_t length : {std::int64_t{0}, std::int64_t{3}, std::int64_t{6}}) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(os_.Reserve(file, length));
    EXPECT_EQ(Position(file), 2);
    EXPECT_EQ(Content("same.txt"), "abcdef");
  }
}

TEST_P(PlatformContractTest, FillLockKeepsOtherFillsOutButNotReadersAndWriters) {
  const FileHandle fill = OpenWith("locked.txt", "abcdef");
  const FileHandle other = Open(dir_.File("locked.txt"));
  ASSERT_NE(fill, kInvalidHandle);
  ASSERT_NE(other, kInvalidHandle);
  ASSERT_TRUE(os_.TryLockForFill(fill));

  EXPECT_FALSE(os_.TryLockForFill(other));
  EXPECT_EQ(os_.LastError(), kErrorLockViolation);
  // The bytes themselves stay open to everyone, the lock holder included.
  EXPECT_EQ(Read(other, 6), "abcdef");
  MoveTo(other, 0);
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(other, "X", 1, &done));
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(Read(fill, 6), "Xbcdef");

  EXPECT_TRUE(os_.UnlockForFill(fill));
  EXPECT_TRUE(os_.TryLockForFill(other));
  EXPECT_FALSE(os_.TryLockForFill(fill));
  EXPECT_EQ(os_.LastError(), kErrorLockViolation);
}

TEST_P(PlatformContractTest, ClosingTheHandleEndsItsFillLock) {
  const std::string path = Place("closed.txt", "abc");
  const FileHandle first = os_.OpenExisting(NativePath(path).c_str());
  ASSERT_NE(first, kInvalidHandle);
  ASSERT_TRUE(os_.TryLockForFill(first));
  ASSERT_TRUE(os_.CloseFile(first));
  const FileHandle second = Open(path);
  ASSERT_NE(second, kInvalidHandle);
  EXPECT_TRUE(os_.TryLockForFill(second));
}

TEST_P(PlatformContractTest, ClosesTheFile) {
  const std::string path = Place("close.txt", "abc");
  const FileHandle file = os_.OpenExisting(NativePath(path).c_str());
  ASSERT_NE(file, kInvalidHandle);
  EXPECT_TRUE(os_.CloseFile(file));
}

// --- memory ---------------------------------------------------------------------------

TEST_P(PlatformContractTest, GivesZeroFilledAndPlainBlocks) {
  Platform& os = os_;
  auto* zeroed = static_cast<unsigned char*>(os.Allocate(100000, true));
  ASSERT_NE(zeroed, nullptr);
  for (std::size_t i = 0; i < 100000; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  auto* plain = static_cast<unsigned char*>(os.Allocate(4096, false));
  ASSERT_NE(plain, nullptr);
  plain[0] = 1;
  plain[4095] = 2;
  os.Release(plain);
  os.Release(zeroed);
  os.Release(nullptr);
}

TEST_P(PlatformContractTest, RefusesBlocksThatCannotBeHad) {
  Platform& os = os_;
  // The request a measured size just below 2^31 turns into: the 32-bit sum
  // wraps and is widened with its sign.
  EXPECT_EQ(os.Allocate(0xFFFFFFFF80000000u, true), nullptr);
  EXPECT_EQ(os.Allocate(UINT64_MAX, false), nullptr);
}

// --- the room for the file system's block map -------------------------------------

// Both room checks add these blocks to the data's. Worked out by hand: a
// 4 KiB block holds (4096 - 72) / 16 = 251 entries and a 1 KiB one 59; every
// started block of entries counts, and the upper levels add 8 more.
TEST(MapBlocksTest, CountEveryStartedBlockOfEntries) {
  const struct {
    std::uint64_t data_blocks;
    std::uint64_t block_size;
    std::uint64_t map_blocks;
  } cases[] = {
      {0, 4096, 0},    {1, 4096, 9}, {251, 4096, 9}, {252, 4096, 10}, {502, 4096, 10},
      {503, 4096, 11}, {0, 1024, 0}, {1, 1024, 9},   {59, 1024, 9},   {60, 1024, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapBlocksFor(c.data_blocks, c.block_size), c.map_blocks)
        << c.data_blocks << " blocks of " << c.block_size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, PlatformContractTest, testing::Values("system", "fake"),
                         [](const testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param);
                         });

}  // namespace
