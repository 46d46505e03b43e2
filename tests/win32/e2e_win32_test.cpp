// Windows-only runs of the real program: sharing with other open handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

class Win32ProgramTest : public ::testing::Test {
 protected:
  // Runs the program while another handle holds the file with `share`.
  ProgramRun RunWhileHeld(DWORD share) {
    const HANDLE holder = CreateFileW(NativePath(file).c_str(), GENERIC_READ, share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(holder, INVALID_HANDLE_VALUE);
    const ProgramRun run = RunProgram({file, "v"});
    CloseHandle(holder);
    return run;
  }

  ScratchDir dir;
  std::string file = dir.File("template.txt");
};

TEST_F(Win32ProgramTest, FillsAFileHeldBySharingReadingAndWriting) {
  WriteFileBytes(file, "[%S]\n");
  const ProgramRun run = RunWhileHeld(FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "[v]\r\n");
}

TEST_F(Win32ProgramTest, RefusesAFileHeldSharingOnlyReading) {
  WriteFileBytes(file, "[%S]\n");
  const ProgramRun run = RunWhileHeld(FILE_SHARE_READ);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "[%S]\n");
}

TEST_F(Win32ProgramTest, NullDeviceIsFilledWithNothing) {
  EXPECT_EQ(RunProgram({"NUL", "v"}).status, 0);
}

}  // namespace
