// The real program on a small file system that is full, or nearly: a fill
// that needs more room than is left is refused and leaves no trace (bytes,
// length and modification time as they were), one that fits is exact.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/small_disk_fixture.h"

namespace {

using FullDiskTest = SmallDiskTest;

// About 300 KB of configuration lines under one directive.
std::string Rest() {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "key" + std::to_string(i) + " = some value\r\n";
  return text;
}

TEST_P(FullDiskTest, GrowingFillWithoutRoomIsRefusedAndLeavesNoTrace) {
  const std::string before = "v=%S\r\n" + Rest();
  WriteFileBytes(file_, before);
  SetOldModifiedTime(file_);
  const std::int64_t time_before = ModifiedTime(file_);
  const std::int64_t filled = FillUpDisk(filler_);
  ASSERT_GT(filled, 16384);
  // Some room, less than the fill needs: enough for a file system to accept
  // a longer length that only promises the room, as a sparse end does.
  ResizeFile(filler_, filled - 8192);

  const std::string value(20000, 'b');
  const ProgramRun refused = RunProgram({file_, value});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  // Compared whole but not printed: a failure would show 300 KB.
  EXPECT_TRUE(ReadFileBytes(file_) == before) << "the refused fill changed the file";
  EXPECT_EQ(ModifiedTime(file_), time_before);  // digits below the second too

  // With room made, the same fill goes through. Half a MiB: what a user
  // may use leaves out the blocks ext4 keeps back for root.
  ResizeFile(filler_, filled > 524288 ? filled - 524288 : 0);
  const ProgramRun fits = RunProgram({file_, value});
  EXPECT_EQ(fits.status, 0);
  EXPECT_TRUE(ReadFileBytes(file_) == "v=" + value + "\r\n" + Rest()) << "not the filled template";
}

// Asked for, the refusal says why, in the system's words.
TEST_P(FullDiskTest, RefusalForWantOfRoomIsReportedAsNoRoom) {
  WriteFileBytes(file_, "v=%S\r\n" + Rest());
  const std::int64_t filled = FillUpDisk(filler_);
  ResizeFile(filler_, filled > 8192 ? filled - 8192 : 0);
  SetEnvironment("FILLTEMPLATE_REPORT", "-");
  const ProgramRun run = RunProgram({file_, std::string(20000, 'b')});
  SetEnvironment("FILLTEMPLATE_REPORT", "");
  EXPECT_EQ(run.status, 1);
  const std::string line =
      "filltemplate: " + file_ + ": refused (1): no-room: no room for the output: ";
  EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
  EXPECT_NE(run.output.find(" (e", line.size()), std::string::npos) << run.output;
}

TEST_P(FullDiskTest, FillThatDoesNotGrowNeedsNoRoom) {
  WriteFileBytes(file_, "v=%.3S\r\n" + Rest());
  ASSERT_GT(FillUpDisk(filler_), 0);
  const ProgramRun run = RunProgram({file_, "abcdef"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFileBytes(file_) == "v=abc\r\n" + Rest()) << "not the filled template";
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest, ::testing::ValuesIn(kSmallDisks), ByName());

}  // namespace
