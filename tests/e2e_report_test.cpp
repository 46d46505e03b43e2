// The opt-in report of the real program: one line per run, to standard error
// or appended to a log, naming the outcome and the reason with its place;
// and nothing at all without FILLTEMPLATE_REPORT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

using namespace std::string_literals;

class ReportTest : public ::testing::Test {
 protected:
  void TearDown() override { SetEnvironment("FILLTEMPLATE_REPORT", ""); }
  ScratchDir dir;
  std::string file = dir.File("template.ini");
};

struct ReportCase {
  const char* name;
  std::string content;  // none: the file does not exist
  std::vector<std::string> extra;
  std::string value;
  int status;
  std::string expected;  // what the line holds after "filltemplate: FILE: "
};

// Each reason the report must tell apart, one row each.
const ReportCase kReportCases[] = {
    {"Filled", "v=%S\r\n", {}, "abc", 0, "filled (0): written: 7 bytes"},
    {"Directive",
     "a\nb=%d\n",
     {},
     "v",
     1,
     "refused (1): directive: line 2, column 3: %d takes an argument other than a string"},
    {"SecondConversion",
     "%S and %-4ls",
     {},
     "v",
     1,
     "refused (1): directive: line 1, column 8: %-4ls is a second conversion"},
    {"StarWidth",
     "x\r\ny\r\n  %*S",
     {},
     "v",
     1,
     "refused (1): directive: line 3, column 3: %*S takes its width from an argument"},
    {"ZeroByte", "ab\r\nc"s + '\0' + "d", {}, "v", 1, "refused (1): zero-byte: line 2, column 2"},
    {"EndMark",
     "ab\x1A"
     "cd",
     {},
     "v",
     1,
     "refused (1): end-mark: line 1, column 3"},
    {"ValueUnit",
     "k=%ls\n",
     {},
     "a\xE2\x82\xAC",
     1,
     "refused (1): value-unit: line 1, column 3: %ls cannot write U+20AC"},
};

class ReportCases : public ReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportCases, StandardErrorGetsOneLineWithTheReason) {
  const ReportCase& c = GetParam();
  WriteFileBytes(file, c.content);
  SetEnvironment("FILLTEMPLATE_REPORT", "-");
  const ProgramRun run = RunProgram({file, c.value});
  EXPECT_EQ(run.status, c.status);
  const std::string prefix = "filltemplate: " + file + ": ";
  ASSERT_EQ(run.output.compare(0, prefix.size(), prefix), 0) << run.output;
  EXPECT_EQ(run.output.compare(prefix.size(), c.expected.size(), c.expected), 0) << run.output;
  ASSERT_FALSE(run.output.empty());
  EXPECT_EQ(run.output.back(), '\n');
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line only";
  if (c.status == 1) {
    EXPECT_TRUE(ReadFileBytes(file) == c.content) << "a refusal changed the file";
  }
}

INSTANTIATE_TEST_SUITE_P(Reasons, ReportCases, ::testing::ValuesIn(kReportCases), ByName());

TEST_F(ReportTest, OpenFailureAndMissingArgumentsAreNamed) {
  SetEnvironment("FILLTEMPLATE_REPORT", "-");
  const std::string missing = dir.File("missing.ini");
  const ProgramRun open = RunProgram({missing, "v"});
  EXPECT_EQ(open.status, 1);
  const std::string prefix =
      "filltemplate: " + missing + ": refused (1): open: cannot open the file: ";
  EXPECT_EQ(open.output.compare(0, prefix.size(), prefix), 0) << open.output;
  // The system's own words, then its code.
  EXPECT_NE(open.output.find(" (e"), std::string::npos) << open.output;
  EXPECT_FALSE(FileExists(missing));

  const ProgramRun none = RunProgram({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output.rfind("filltemplate: refused (1): arguments: ", 0), 0u) << none.output;
}

TEST_F(ReportTest, ParallelFillsAppendOneWholeLineEachToOneLog) {
  const std::string log = dir.File("fills.log");
  SetEnvironment("FILLTEMPLATE_REPORT", log);
  constexpr int kRuns = 6;
  std::vector<StartedProgram> started;
  for (int i = 0; i < kRuns; ++i) {
    const std::string path = dir.File("t" + std::to_string(i) + ".ini");
    WriteFileBytes(path, i % 2 == 0 ? "v=%S\n" : "v=%d\n");
    started.push_back(StartProgram({path, std::string(200, 'x')}));
  }
  for (StartedProgram& run : started) {
    const ProgramRun done = WaitForProgram(run);
    EXPECT_EQ(done.output, "") << "the report went to the log only";
  }
  const std::string text = ReadFileBytes(log);
  int lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    const std::string line = text.substr(at, end - at);
    EXPECT_EQ(line.rfind("filltemplate: ", 0), 0u) << line;
    const bool whole =
        line.find(": filled (0): written: ") != std::string::npos ||
        line.find(": refused (1): directive: line 1, column 3: %d ") != std::string::npos;
    EXPECT_TRUE(whole) << line;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, kRuns);
}

TEST_F(ReportTest, WithoutTheSettingNothingIsPrintedOrCreated) {
  const std::string log = dir.File("fills.log");
  for (const std::string content : {"v=%S\n", "v=%d\n"}) {
    WriteFileBytes(file, content);
    SetEnvironment("FILLTEMPLATE_REPORT", "");
    EXPECT_EQ(RunProgram({file, "v"}).output, "");
    EXPECT_EQ(RunProgram({dir.File("missing.ini"), "v"}).output, "");
  }
  EXPECT_FALSE(FileExists(log));
}

}  // namespace
