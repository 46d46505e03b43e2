// The real program on files whose paths are longer than MAX_PATH, given
// absolute and relative, with `..` and `/` in them, as deep build trees
// hand them over.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/utf16_model.h"

namespace {

// The test's own view of a long path: the \\?\ form of a full path, which
// works whatever the machine's long-path switch says.
std::string Literal(const std::string& full_path) { return "\\\\?\\" + full_path; }

class LongPathProgramTest : public ::testing::Test {
 protected:
  // Makes directories under the scratch directory until the path below it
  // reaches `length` characters, and returns the deepest one's full path.
  std::string DeepDirectory(std::size_t length) {
    std::string path = dir.path();
    for (int level = 0; path.size() - dir.path().size() < length; ++level) {
      path += "\\level" + std::to_string(level) + "-" + std::string(40, 'd');
      EXPECT_TRUE(CreateDirectoryW(NativePath(Literal(path)).c_str(), nullptr)) << path;
      directories.push_back(path);
    }
    return path;
  }

  // Runs the program with the current directory at the scratch directory.
  ProgramRun RunFromScratchDirectory(const std::string& path, const std::string& value) {
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    EXPECT_TRUE(SetCurrentDirectoryW(NativePath(dir.path()).c_str()));
    const ProgramRun run = RunProgram({path, value});
    SetCurrentDirectoryW(before);
    return run;
  }

  // Removed here through their \\?\ form, deepest first: the scratch
  // directory's own cleanup takes paths as they are, which may be too long.
  void TearDown() override {
    for (const std::string& file : files) DeleteFileW(NativePath(Literal(file)).c_str());
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
      RemoveDirectoryW(NativePath(Literal(*it)).c_str());
    }
  }

  ScratchDir dir;
  std::vector<std::string> directories;
  std::vector<std::string> files;
};

struct LongPathCase {
  const char* name;
  std::size_t length;  // about how long the path handed over is
  bool relative;
};

class LongPaths : public LongPathProgramTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPaths, FillTheRightFile) {
  const LongPathCase& c = GetParam();
  // Forward slashes and a detour through a directory that does not exist.
  const std::string detour = "/x/../template.ini";
  const std::string deep = DeepDirectory(c.length - detour.size());
  const std::string file = deep + "\\template.ini";
  WriteFileBytes(Literal(file), "name=%ls\r\nend\r\n");
  files.push_back(file);

  std::string given = deep + detour;
  if (c.relative) given = given.substr(dir.path().size() + 1);
  ASSERT_GE(given.size(), c.length);

  const ProgramRun run = RunFromScratchDirectory(given, "alpha");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(Literal(file)), "name=alpha\r\nend\r\n");
}

INSTANTIATE_TEST_SUITE_P(Program, LongPaths,
                         ::testing::Values(LongPathCase{"Absolute300", 300, false},
                                           LongPathCase{"Relative300", 300, true},
                                           LongPathCase{"Absolute1000", 1000, false},
                                           LongPathCase{"Relative1000", 1000, true}),
                         ByName());

// A UTF-16 file on a long path, as a deep build tree holds its resource
// script.
TEST_F(LongPathProgramTest, Utf16FileOnALongPath) {
  const std::string deep = DeepDirectory(400);
  const std::string file = deep + "\\version.rc";
  WriteFileBytes(Literal(file), Utf16File(u"FILEVERSION %ls\r\n", ModelByteOrder::Little));
  files.push_back(file);
  SetEnvironment("FILLTEMPLATE_ENCODING", "utf-16");
  const ProgramRun run = RunProgram({deep + "/version.rc", "1,2,3,4"});
  SetEnvironment("FILLTEMPLATE_ENCODING", "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(Literal(file)),
            Utf16File(u"FILEVERSION 1,2,3,4\r\n", ModelByteOrder::Little));
}

TEST_F(LongPathProgramTest, MissingFileOnALongPathIsRefusedAndNotCreated) {
  const std::string deep = DeepDirectory(400);
  const std::string missing = deep + "\\missing.ini";
  const ProgramRun run = RunProgram({deep + "/./missing.ini", "v"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(FileExists(Literal(missing)));
}

TEST_F(LongPathProgramTest, LongPathThroughAMissingDirectoryIsRefused) {
  const std::string deep = DeepDirectory(300);
  const ProgramRun run = RunProgram({deep + "\\absent\\template.ini", "v"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(FileExists(Literal(deep + "\\absent")));
}

}  // namespace
