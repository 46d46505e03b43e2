// Windows-only runs of the real program: sharing with other open handles,
// and how a refusal for one is reported.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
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

// Asked for, the refusal names the sharing violation, in the system's words
// and with its code.
TEST_F(Win32ProgramTest, SharingViolationIsReportedWithTheSystemsWords) {
  WriteFileBytes(file, "[%S]\n");
  SetEnvironment("FILLTEMPLATE_REPORT", "-");
  const ProgramRun run = RunWhileHeld(FILE_SHARE_READ);
  SetEnvironment("FILLTEMPLATE_REPORT", "");
  EXPECT_EQ(run.status, 1);
  const std::string line = "filltemplate: " + file + ": refused (1): open: cannot open the file: ";
  EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
  EXPECT_NE(run.output.find("(error 32)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
}

// Runs the program on `path` with a value given as UTF-16 units, which may
// hold what UTF-8 cannot (an unpaired surrogate): its exit status.
int RunWithUnits(const std::string& path, const std::wstring& value) {
  const std::wstring program = NativePath(ProgramPath());
  std::wstring command_line =
      L"\"" + program + L"\" \"" + NativePath(path) + L"\" \"" + value + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// A value holding an unpaired surrogate is refused by a wide directive
// wherever its precision stops, under every setting; a narrow directive
// writes the value's storage bytes up to the first zero byte, as before.
TEST_F(Win32ProgramTest, UnpairedSurrogatePastThePrecisionIsRefusedByWideDirectives) {
  const std::string utf16_template("\xFF\xFE[\0%\0.\0\x31\0l\0s\0]\0", 16);
  const struct {
    const char* setting;
    std::string content;
    int status;
    std::string after;
  } cases[] = {
      {"", "[%.1ls]", 1, "[%.1ls]"},      {"latin1", "[%.1S]", 1, "[%.1S]"},
      {"utf-8", "[%.1ls]", 1, "[%.1ls]"}, {"utf-16", utf16_template, 1, utf16_template},
      {"", "[%.1s]", 0, "[x]"},           {"utf-8", "[%.1hS]", 0, "[x]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.content);
    WriteFileBytes(file, c.content);
    SetEnvironment("FILLTEMPLATE_ENCODING", c.setting);
    EXPECT_EQ(RunWithUnits(file, std::wstring(L"x") + wchar_t(0xD800)), c.status);
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    const std::string after = ReadFileBytes(file);
    EXPECT_TRUE(after == c.after) << "the file holds " << testing::PrintToString(after);
  }
}

// The file's index on its volume, or 0 when it cannot be read.
std::uint64_t FileIndex(const std::string& path) {
  const HANDLE file = CreateFileW(NativePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool read = GetFileInformationByHandle(file, &information) != FALSE;
  CloseHandle(file);
  return read ? (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow : 0;
}

// A journaled fill changes the file in place, so that it stays the same file
// (its index, a second name of it), and leaves nothing beside it.
TEST_F(Win32ProgramTest, JournaledFillKeepsTheFileAndLeavesNoJournal) {
  WriteFileBytes(file, "v=[%S]\n" + std::string(100000, 'r'));
  const std::string second_name = dir.File("second-name.txt");
  ASSERT_TRUE(CreateHardLinkW(NativePath(second_name).c_str(), NativePath(file).c_str(), nullptr));
  const std::uint64_t index = FileIndex(file);
  SetEnvironment("FILLTEMPLATE_JOURNAL", "on");
  const ProgramRun run = RunProgram({file, "value"});
  SetEnvironment("FILLTEMPLATE_JOURNAL", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  const std::string filled = "v=[value]\r\n" + std::string(100000, 'r');
  EXPECT_TRUE(ReadFileBytes(file) == filled);
  EXPECT_TRUE(ReadFileBytes(second_name) == filled);
  EXPECT_EQ(FileIndex(file), index);
  EXPECT_NE(index, 0u);
  EXPECT_FALSE(FileExists(file + ".filltemplate-journal"));
}

TEST_F(Win32ProgramTest, NullDeviceIsFilledWithNothing) {
  EXPECT_EQ(RunProgram({"NUL", "v"}).status, 0);
}

// The answers end their lines with CR LF, and `/?` asks for the usage too.
TEST_F(Win32ProgramTest, AnswersEndLinesWithCrLfAndSlashQuestionIsHelp) {
  const ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.output, "filltemplate " FT_EXPECTED_VERSION "\r\n");
  const ProgramRun slash = RunProgram({"/?"});
  EXPECT_EQ(slash.status, 0);
  EXPECT_EQ(slash.output.rfind("usage: filltemplate FILE VALUE\r\n", 0), 0u) << slash.output;
  EXPECT_EQ(slash.output.find('\n'), slash.output.find("\r\n") + 1);
}

}  // namespace
