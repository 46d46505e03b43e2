// POSIX-only runs of the real program: file identity, limits, users, and
// command-line bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/posix/loop_device.h"
#include "tests/support/posix/run_program_posix.h"
#include "tests/support/real_files.h"
#include "tests/support/small_disk.h"
#include "tests/support/utf16_model.h"

namespace {

class PosixProgramTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string file = dir.File("template.txt");
};

TEST_F(PosixProgramTest, RewritesInPlaceKeepingIdentityModeAndLinks) {
  WriteFileBytes(file, "v=%S\n");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  const ProgramRun run = RunProgram({file, "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");

  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFileBytes(link), "v=1\r\n");
}

// Every write that ends past a file-size limit fails, so an output longer
// than the limit is refused before the first write, whether it grows the
// file or not, and a build tool must not see the refused run as a change.
TEST_F(PosixProgramTest, FileSizeLimitRefusesAnOutputPastItAndKeepsTheFile) {
  struct Case {
    const char* name;
    std::string content;
    std::string value;
    std::int64_t limit;
    int status;
    std::string filled;  // when the fill goes through
  };
  const std::string rest(60000, 'a');  // about 59 KiB, past a 30 KiB limit
  const std::vector<Case> cases = {
      {"GrowsPastTheLimit", "value: %S\r\n", std::string(1000, 'x'), 64, 1, ""},
      {"GrowsFromBelowToPastTheLimit", "value: %S\r\n" + std::string(5000, 'a'),
       std::string(1000, 'x'), 5120, 1, ""},
      {"ShrinksButStaysPastTheLimit", "value: %.1S\r\n" + rest, "xyz", 30 * 1024, 1, ""},
      {"SameLengthPastTheLimit", "value: %.3S\r\n" + rest, "xyz", 30 * 1024, 1, ""},
      {"FitsUnderTheLimit", "value: %S\n", "small", 64, 0, "value: small\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, c.content);
    SetOldModifiedTime(file);
    const std::int64_t time_before = ModifiedTime(file);
    ChildSetup setup;
    setup.file_size_limit = c.limit;
    const ProgramRun run = RunProgramWith({file, c.value}, setup);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    if (c.status == 0) {
      EXPECT_EQ(ReadFileBytes(file), c.filled);
    } else {
      EXPECT_TRUE(ReadFileBytes(file) == c.content) << "the refused fill changed the file";
      EXPECT_EQ(ModifiedTime(file), time_before);  // to the nanosecond
    }
  }
}

// A user who may write the file but does not own it cannot put its times
// back, so a refusal on a full disk must not touch it at all. ext4 stamps
// (and, for root, grows) a file in a claim that fails; tmpfs does not.
TEST_F(PosixProgramTest, FullDiskRefusesAnotherUsersFillWithoutATrace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  int disks = 0;
  for (const std::string& disk : {SmallDiskPath(), SmallExt4DiskPath()}) {
    if (disk.empty()) continue;
    ++disks;
    SCOPED_TRACE(disk);
    const std::string path = disk + "/shared.ini";
    const std::string filler = disk + "/filler";
    std::string before = "v=%S\r\n";
    while (before.size() < 300000) before += "key = some value\r\n";
    WriteFileBytes(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // root's file, world-writable
    SetOldModifiedTime(path);
    const std::int64_t time_before = ModifiedTime(path);
    const std::int64_t filled = FillUpDisk(filler);
    ResizeFile(filler, filled > 8192 ? filled - 8192 : 0);

    ChildSetup setup;
    setup.user_id = 65534;  // nobody
    const ProgramRun run = RunProgramWith({path, std::string(40000, 'b')}, setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(ReadFileBytes(path) == before) << "the refused fill changed the file";
    EXPECT_EQ(ModifiedTime(path), time_before);  // to the nanosecond
    RemoveFile(filler);
    RemoveFile(path);
  }
  if (disks == 0)
    GTEST_SKIP() << "no small file system is mounted (FT_SMALL_DISK, FT_SMALL_EXT4_DISK)";
}

// A UTF-16 file another user may write: that user's fill goes through in
// place, keeping the file's identity, and the same fill on a full disk is
// refused without a trace, its bytes and time as they were.
TEST_F(PosixProgramTest, Utf16FileOfAnotherUserFilledAndRefusedWithoutATrace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string content = Utf16File(u"v=%ls\r\nend\r\n", ModelByteOrder::Little);
  WriteFileBytes(file, content);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  SetEnvironment("FILLTEMPLATE_ENCODING", "utf-16");
  ChildSetup setup;
  setup.user_id = 65534;  // nobody
  const ProgramRun run = RunProgramWith({file, "\xC3\xA9"}, setup);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(file), Utf16File(u"v=\u00E9\r\nend\r\n", ModelByteOrder::Little));
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  const std::string disk = SmallDiskPath();
  if (disk.empty()) {
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    GTEST_SKIP() << "no small file system is mounted (FT_SMALL_DISK): the full disk not tried";
  }
  const std::string path = disk + "/shared.rc";
  const std::string filler = disk + "/filler";
  std::u16string text = u"v=%ls\r\n";
  while (text.size() < 150000) text += u"key = \u00E9l\u00E8ve\r\n";
  WriteFileBytes(path, Utf16File(text, ModelByteOrder::Big));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  SetOldModifiedTime(path);
  const std::int64_t time_before = ModifiedTime(path);
  const std::int64_t filled = FillUpDisk(filler);
  ResizeFile(filler, filled > 8192 ? filled - 8192 : 0);
  const ProgramRun refused = RunProgramWith({path, std::string(40000, 'b')}, setup);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_TRUE(ReadFileBytes(path) == Utf16File(text, ModelByteOrder::Big))
      << "the refused fill changed the file";
  EXPECT_EQ(ModifiedTime(path), time_before);
  RemoveFile(filler);
  RemoveFile(path);
  SetEnvironment("FILLTEMPLATE_ENCODING", "");
}

TEST_F(PosixProgramTest, ReadOnlyFileIsRefusedForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  WriteFileBytes(file, "%S\x1A");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ChildSetup setup;
  setup.user_id = 65534;  // nobody
  const ProgramRun run = RunProgramWith({file, "v"}, setup);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "%S\x1A");
}

TEST_F(PosixProgramTest, ValueThatIsNotUtf8IsRefused) {
  WriteFileBytes(file, "%S");
  for (const std::string value : {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
    EXPECT_EQ(RunProgram({file, value}).status, 1);
  }
  EXPECT_EQ(ReadFileBytes(file), "%S");
}

TEST_F(PosixProgramTest, PathBytesArePassedAsGiven) {
  const std::string odd = dir.File("latin1-\xE9.txt");  // not UTF-8, still a valid name
  WriteFileBytes(odd, "%S");
  EXPECT_EQ(RunProgram({odd, "v"}).status, 0);
  EXPECT_EQ(ReadFileBytes(odd), "v");
}

// A block device is refused before anything is written, as a directory is:
// a loop device holding text keeps every byte, though the output would be
// shorter than the device and a device cannot be cut.
TEST_F(PosixProgramTest, BlockDeviceIsRefusedUntouched) {
  const std::string image = dir.File("disk.img");
  std::string content = "v=%.1S\r\n";
  while (content.size() < 64 * 1024) content += "a line of text\r\n";
  content.resize(64 * 1024);
  WriteFileBytes(image, content);
  const LoopDevice loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << loop.Why();
  const ProgramRun run = RunProgram({loop.Path(), "xyz"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(ReadFileBytes(loop.Path()) == content) << "the refused fill changed the device";
}

TEST_F(PosixProgramTest, PipeIsRefusedAndNullDeviceFilledWithNothing) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RunProgram({fifo, "v"}).status, 1);
  EXPECT_EQ(RunProgram({"/dev/null", "v"}).status, 0);
}

// The answers end their lines with LF, and `/?` is a path here.
TEST_F(PosixProgramTest, AnswersEndLinesWithLfAndSlashQuestionIsAPath) {
  const ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.output, "filltemplate " FT_EXPECTED_VERSION "\n");
  const ProgramRun slash = RunProgram({"/?"});
  EXPECT_EQ(slash.status, 1);
  EXPECT_EQ(slash.output, "");
}

}  // namespace
