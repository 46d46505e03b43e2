// The real program filling one file from several processes at once, as
// parallel build steps do: fills take turns, so every outcome is one that
// the fills could have had one after the other, and other programs still
// read and write the file while a fill holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_platform.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_text.h"

namespace {

// Four fills of "%%%%ls": the first two halve the percent signs, the third
// puts its value in, the fourth finds nothing left to fill. The first also
// turns every LF into CR LF, so a fill that read the file while another was
// rewriting it sees a length and bytes that no serial order gives.
TEST(ParallelFills, EndAsIfTheyHadRunOneAfterAnother) {
  ScratchDir dir;
  const std::string file = dir.File("shared.ini");
  constexpr int kLines = 400000;  // about 16 MB
  const std::string before = "%%%%ls\n" + Lines(kLines, "\n");
  const std::string rest = Lines(kLines, "\r\n");
  const std::vector<std::string> values = {"first", "second", "third", "fourth"};
  constexpr int kRounds = 8;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFileBytes(file, before);
    std::vector<StartedProgram> fills;
    for (const std::string& value : values) fills.push_back(StartProgram({file, value}));
    for (StartedProgram& fill : fills) {
      const ProgramRun run = WaitForProgram(fill);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, "");
    }
    const std::string after = ReadFileBytes(file);
    bool serial = false;
    for (const std::string& value : values) serial = serial || after == value + "\r\n" + rest;
    EXPECT_TRUE(serial) << "the file is no serial outcome: " << after.size() << " bytes, beginning "
                        << after.substr(0, 40);
  }
}

// The test itself plays the other fill: it holds the lock while the program
// starts, and lets go later. Meanwhile it writes the file as any other
// program may; the fill then fills what it finds.
TEST(FillLock, FillWaitsForTheHolderWhileOthersStillReadAndWrite) {
  ScratchDir dir;
  const std::string file = dir.File("locked.ini");
  WriteFileBytes(file, "a=%S\r\n");
  Platform& os = SystemPlatform();
  const FileHandle holder = os.OpenExisting(NativePath(file).c_str());
  ASSERT_NE(holder, kInvalidHandle);
  ASSERT_TRUE(os.TryLockForFill(holder));

  StartedProgram fill = StartProgram({file, "v"});
  os.Pause(1500);  // time enough for the program to start and reach the lock
  EXPECT_EQ(ReadFileBytes(file), "a=%S\r\n");
  WriteFileBytes(file, "b=%S\r\n");
  EXPECT_EQ(ReadFileBytes(file), "b=%S\r\n");

  EXPECT_TRUE(os.UnlockForFill(holder));
  EXPECT_TRUE(os.CloseFile(holder));
  const ProgramRun run = WaitForProgram(fill);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "b=v\r\n");
}

}  // namespace
