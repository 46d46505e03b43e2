// The real program with FILLTEMPLATE_ENCODING, and its two answers,
// --version and --help, read through a pipe as a build script reads them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

class EncodingProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    SetEnvironment("FILLTEMPLATE_REPORT", "");
  }
  ScratchDir dir;
  std::string file = dir.File("app.ini");
};

// Characters of two, three and four bytes into a CR LF template, the width
// counting characters.
TEST_F(EncodingProgramTest, Utf8WritesEveryCharacterOfTheValue) {
  const std::string value =
      "\xE2\x84\xA2 \xE2\x82\xAC \xD0\x96 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  WriteFileBytes(file, "name=[%-12ls]\r\nend\r\n");
  SetEnvironment("FILLTEMPLATE_ENCODING", "utf-8");
  const ProgramRun run = RunProgram({file, value});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "name=[" + value + "  ]\r\nend\r\n");
}

TEST_F(EncodingProgramTest, UnknownSettingIsRefusedWithTheFileUntouched) {
  WriteFileBytes(file, "name=%ls\r\n");
  SetEnvironment("FILLTEMPLATE_ENCODING", "klingon");
  const ProgramRun silent = RunProgram({file, "alpha"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.output, "");
  EXPECT_EQ(ReadFileBytes(file), "name=%ls\r\n");

  SetEnvironment("FILLTEMPLATE_REPORT", "-");
  const ProgramRun reported = RunProgram({file, "alpha"});
  EXPECT_EQ(reported.status, 1);
  EXPECT_EQ(reported.output.rfind("filltemplate: " + file +
                                      ": refused (1): setting: FILLTEMPLATE_ENCODING=klingon: use "
                                      "latin1, utf-8 or utf-16",
                                  0),
            0u)
      << reported.output;
  EXPECT_EQ(ReadFileBytes(file), "name=%ls\r\n");
}

// Each answer is its text alone, with the platform's line ends, and status 0.
TEST_F(EncodingProgramTest, VersionAndHelpAnswerOnStandardOutput) {
  const ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  const std::string line = "filltemplate " FT_EXPECTED_VERSION;
  EXPECT_TRUE(version.output == line + "\n" || version.output == line + "\r\n") << version.output;

  for (const char* asked : {"--help", "-h"}) {
    const ProgramRun help = RunProgram({asked});
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_EQ(help.output.rfind("usage: filltemplate FILE VALUE", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("FILLTEMPLATE_ENCODING"), std::string::npos) << help.output;
  }
  // Anywhere else an option is a path, and a value is missing.
  const ProgramRun other = RunProgram({"--verbose"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.output, "");
}

}  // namespace
