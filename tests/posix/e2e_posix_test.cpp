// POSIX-only runs of the real program: file identity, limits, users, and
// command-line bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/posix/run_program_posix.h"
#include "tests/support/real_files.h"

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

TEST_F(PosixProgramTest, FileSizeLimitRefusesAGrowingFillAndKeepsTheFile) {
  // Under the limit and past it: the reservation fails either way, and a
  // build tool must not see the refused run as a change.
  for (const std::size_t filler : {std::size_t{0}, std::size_t{5000}}) {
    SCOPED_TRACE(filler);
    const std::string before = "value: %S\r\n" + std::string(filler, 'a');
    WriteFileBytes(file, before);
    SetOldModifiedTime(file);
    const std::int64_t time_before = ModifiedTime(file);
    ChildSetup setup;
    setup.file_size_limit = filler == 0 ? 64 : 5120;
    const ProgramRun run = RunProgramWith({file, std::string(1000, 'x')}, setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(ModifiedTime(file), time_before);
  }
}

TEST_F(PosixProgramTest, FileSizeLimitAllowsAFillThatFits) {
  WriteFileBytes(file, "value: %S\n");
  ChildSetup setup;
  setup.file_size_limit = 64;
  EXPECT_EQ(RunProgramWith({file, "small"}, setup).status, 0);
  EXPECT_EQ(ReadFileBytes(file), "value: small\r\n");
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

TEST_F(PosixProgramTest, PipeIsRefusedAndNullDeviceFilledWithNothing) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RunProgram({fifo, "v"}).status, 1);
  EXPECT_EQ(RunProgram({"/dev/null", "v"}).status, 0);
}

}  // namespace
