// The real program, started as its own process on real files, the way build
// scripts run it. Every run must also print nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

using namespace std::string_literals;

TEST_F(ProgramTest, FillsTheWorkedExampleByteForByte) {
  EXPECT_EQ(Fill("name=%ls\r\nend\r\n", "alpha"), 0);
  EXPECT_EQ(after, "name=alpha\r\nend\r\n");
}

struct FillCase {
  const char* name;
  std::string before;
  std::string value;
  int status;
  std::string after;
};

class FillCases : public ProgramTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillCases, LeavesTheExpectedBytes) {
  const FillCase& c = GetParam();
  EXPECT_EQ(Fill(c.before, c.value), c.status);
  EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Program, FillCases,
    ::testing::Values(
        // Filled: status 0 and exactly the new content.
        FillCase{"LfLinesComeOutCrLf", "a=%S\nb\n", "x", 0, "a=x\r\nb\r\n"},
        FillCase{"CrLfKept", "a\r\nb", "x", 0, "a\r\nb"},
        FillCase{"LoneCrKept", "a\rb", "x", 0, "a\rb"},
        FillCase{"EmptyFileStaysEmpty", "", "x", 0, ""},
        FillCase{"EmptyValue", "[%ls]", "", 0, "[]"},
        FillCase{"LeftJustifiedValue", "[%-6S]\r\n", "abc", 0, "[abc   ]\r\n"},
        FillCase{"ZeroPaddedValue", "[%06S]", "abc", 0, "[000abc]"},
        FillCase{"ShorterOutputIsCut", "100%% sure, %.1S\r\n", "abc", 0, "100% sure, a\r\n"},
        FillCase{"DirectiveOnlyTemplateWithEmptyValue", "%ls", "", 0, ""},
        FillCase{"NarrowDirectiveTakesTheFirstUnit", "%s", "abc", 0, "a"},
        FillCase{"FinalEndMarkRemoved", "ab%S\x1A", "c", 0, "abc"},
        FillCase{"OnlyTheLastOfTwoEndMarksRemoved", "ab\x1A\x1A", "c", 1, "ab\x1A"},
        FillCase{"ByteOrderMarkIsText", "\xEF\xBB\xBF%S\n", "v", 0, "\xEF\xBB\xBFv\r\n"},
        FillCase{"PercentInTheValueIsText", "[%S]", "50%", 0, "[50%]"},
        // Refused: status 1 and the content as it was (but for a final 1A).
        FillCase{"EndMarkInsideRefused",
                 "a%S\x1A"
                 "b\r\n",
                 "x", 1,
                 "a%S\x1A"
                 "b\r\n"},
        FillCase{"ZeroByteRefused", "a%S\0b"s, "x", 1, "a%S\0b"s},
        FillCase{"Utf16FileRefused", "\xFF\xFE%\0S\0"s, "x", 1, "\xFF\xFE%\0S\0"s},
        FillCase{"NumberConversionRefused", "n=%d\n", "x", 1, "n=%d\n"},
        FillCase{"SecondConversionRefused", "%S and %S\n", "x", 1, "%S and %S\n"},
        FillCase{"StarWidthRefused", "[%*S]", "x", 1, "[%*S]"},
        FillCase{"CountOutputRefused", "%n", "x", 1, "%n"},
        FillCase{"FloatingPointRefused", "%f", "x", 1, "%f"},
        FillCase{"UnitAboveFFRefused", "x%Sy",
                 "a\xE2\x82\xAC"
                 "b",
                 1, "x%Sy"},
        FillCase{"OutputPast2GiBRefused", "[%2147483647S]\n", "abc", 1, "[%2147483647S]\n"}),
    ByName());

// Several values in one file, one fill each: every fill turns %% into %, so
// a directive written with more % waits for a later fill, and what an earlier
// value wrote is template text for the later ones.
struct Stage {
  std::string value;
  int status;
  std::string after;
};

struct StagedFillCase {
  const char* name;
  std::string before;
  std::vector<Stage> stages;
};

class StagedFills : public ProgramTest, public ::testing::WithParamInterface<StagedFillCase> {};

TEST_P(StagedFills, EachStageLeavesTheExpectedBytes) {
  const StagedFillCase& c = GetParam();
  WriteFileBytes(file, c.before);
  for (const Stage& stage : c.stages) {
    SCOPED_TRACE(stage.value);
    const ProgramRun run = RunProgram({file, stage.value});
    EXPECT_EQ(run.status, stage.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(ReadFileBytes(file), stage.after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, StagedFills,
    ::testing::Values(
        StagedFillCase{"TwoValues",
                       "name=%ls\r\nversion=%%ls\r\n",
                       {{"alpha", 0, "name=alpha\r\nversion=%ls\r\n"},
                        {"1.0", 0, "name=alpha\r\nversion=1.0\r\n"}}},
        // A % kept through three fills is written eight times.
        StagedFillCase{"ThreeValuesAndAPercentKept",
                       "a=%ls b=%%ls c=%%%%ls rate=100%%%%%%%%\n",
                       {{"A", 0, "a=A b=%ls c=%%ls rate=100%%%%\r\n"},
                        {"B", 0, "a=A b=B c=%ls rate=100%%\r\n"},
                        {"C", 0, "a=A b=B c=C rate=100%\r\n"}}},
        // Doubled only once, it is a directive's start in the second fill:
        // "% v" is a space flag, then v, which ends it and is written alone.
        StagedFillCase{"PercentDoubledOnceIsLostInTheSecondFill",
                       "rate=100%% v=%%ls n=%ls\r\n",
                       {{"A", 0, "rate=100% v=%ls n=A\r\n"}, {"B", 0, "rate=100v=B n=A\r\n"}}},
        // A % that an earlier value wrote, before a line end: the later fill
        // writes the line end alone.
        StagedFillCase{"EarlierValuesPercentBeforeALineEndIsLost",
                       "x=%%ls\r\ny=%ls\r\n",
                       {{"50%", 0, "x=%ls\r\ny=50%\r\n"}, {"1.0", 0, "x=1.0\r\ny=50\r\n"}}},
        // "% o" is a second conversion: the later fill is refused and the file
        // stays as the earlier one left it.
        StagedFillCase{"EarlierValuesPercentMakesASecondConversion",
                       "x=%%ls y=%ls\r\n",
                       {{"50% off", 0, "x=%ls y=50% off\r\n"}, {"1.0", 1, "x=%ls y=50% off\r\n"}}},
        StagedFillCase{"ValueWithAPercentFilledLast",
                       "x=%%ls y=%ls\r\n",
                       {{"1.0", 0, "x=%ls y=1.0\r\n"}, {"50% off", 0, "x=50% off y=1.0\r\n"}}},
        StagedFillCase{
            "EarlierValuesPercentDoubled",
            "x=%%ls y=%ls\r\n",
            {{"50%% off", 0, "x=%ls y=50%% off\r\n"}, {"1.0", 0, "x=1.0 y=50% off\r\n"}}}),
    ByName());

TEST_F(ProgramTest, NonLatinValueUnderANarrowDirectiveIsItsLowByte) {
  // U+20AC is stored AC 20: a narrow directive writes those two bytes.
  EXPECT_EQ(Fill("[%s]", "\xE2\x82\xAC"), 0);
  EXPECT_EQ(after, "[\xAC\x20]");
}

TEST_F(ProgramTest, LatinOneValueBecomesOneByte) {
  EXPECT_EQ(Fill("[%S]", "\xC3\xA9"), 0);
  EXPECT_EQ(after, "[\xE9]");
}

TEST_F(ProgramTest, ArgumentsAfterTheValueAreIgnored) {
  WriteFileBytes(file, "%S");
  const ProgramRun run = RunProgram({file, "v", "more", "and more"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadFileBytes(file), "v");
}

TEST_F(ProgramTest, MissingArgumentsAreRefusedWithoutTouchingTheFile) {
  WriteFileBytes(file, "%S");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{file}}) {
    const ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(ReadFileBytes(file), "%S");
}

TEST_F(ProgramTest, PathsThatCannotBeOpenedAreRefused) {
  const std::string missing = dir.File("missing.txt");
  for (const std::string& path : {missing, std::string(), dir.path()}) {
    const ProgramRun run = RunProgram({path, "v"});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(run.output, "");
  }
  EXPECT_FALSE(FileExists(missing));
}

TEST_F(ProgramTest, ReadOnlyFileIsRefusedAndKept) {
  WriteFileBytes(file, "%S\x1A");
  SetReadOnly(file, true);
  const ProgramRun run = RunProgram({file, "v"});
  SetReadOnly(file, false);
  if (run.status == 0) GTEST_SKIP() << "this user may write read-only files (root)";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFileBytes(file), "%S\x1A");
}

TEST_F(ProgramTest, PathsWithSpacesAndNonAsciiNames) {
  const std::string odd = dir.File("na\xC3\xAFve file \xE2\x82\xAC.txt");
  WriteFileBytes(odd, "[%S]\n");
  const ProgramRun run = RunProgram({odd, "v w"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(odd), "[v w]\r\n");
}

TEST_F(ProgramTest, LargeTemplateSpanningManyBlocks) {
  std::string before = "head %ls\r\n";
  std::string expected = "head value\r\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "key" + std::to_string(i) + " = some configuration text\r\n";
    before += line;
    expected += line;
  }
  EXPECT_EQ(Fill(before, "value"), 0);
  EXPECT_EQ(after, expected);
}

// Files the 32-bit measure cannot carry, made sparse so that they cost no
// disk space: refused before anything is written, the size kept.
TEST_F(ProgramTest, FilesAtTheTwoGibibyteLimitsAreRefused) {
  for (const std::int64_t size : {std::int64_t{2147483647} - 1023, std::int64_t{2147483647},
                                  std::int64_t{1} << 31, (std::int64_t{1} << 32) + 1}) {
    if (!MakeSparseFile(file, size, "%S\r\n")) GTEST_SKIP() << "no room for sparse files here";
    const ProgramRun run = RunProgram({file, "v"});
    EXPECT_EQ(run.status, 1) << size;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(FileSize(file), size);
  }
}

}  // namespace
