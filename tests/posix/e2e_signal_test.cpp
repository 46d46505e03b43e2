// The real program stopped by a signal at each write of a fill, as a
// terminal's Ctrl-C, a time-out's SIGTERM or a closed terminal's SIGHUP would
// stop it: strace sends the signal as the program enters its Nth write of
// the file. The signal waits until the file is whole, then ends the process;
// during the read it ends the run at once, with the file untouched.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/posix/traced_run.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

// A template whose fill takes several writes, and the file it makes.
const std::string kFiller = [] {
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "a line of text\r\n";
  return lines;
}();
const std::string kTemplate = "v=%S\r\n" + kFiller;
const std::string kFilled = "v=value\r\n" + kFiller;

// The program's writes of the file in one uninterrupted fill.
int WritesOfAFill(const std::string& file, const ScratchDir& dir) {
  WriteFileBytes(file, kTemplate);
  const std::string trace = dir.File("writes.trace");
  const Ended ended = RunQuietly({"strace", "-f", "-qq", "-o", trace, "-P", file, "-e",
                                  "trace=write,pwrite64", ProgramPath(), file, "value"});
  if (ended.by_signal || ended.number != 0) return -1;
  const std::string lines = ReadFileBytes(trace);
  int writes = 0;
  for (std::size_t at = lines.find("write"); at != std::string::npos;
       at = lines.find("write", at + 1)) {
    ++writes;
  }
  return writes;
}

struct SignalCase {
  const char* strace_name;
  int number;
  const char* name;
};
const SignalCase kSignals[] = {
    {"TERM", SIGTERM, "SIGTERM"},
    {"HUP", SIGHUP, "SIGHUP"},
    {"INT", SIGINT, "SIGINT"},
    {"QUIT", SIGQUIT, "SIGQUIT"},
};

class SignalledFill : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNoStrace();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  ScratchDir dir;
  std::string file = dir.File("template.txt");
};

// Each signal at each write (the first, the second and the last of a fill
// of several): the file is filled whole, and the process ends by the signal.
TEST_F(SignalledFill, SignalAtAnyWriteLeavesTheFileFilled) {
  const int writes = WritesOfAFill(file, dir);
  ASSERT_GE(writes, 3) << "the fill should take several writes";
  for (const SignalCase& signal : kSignals) {
    for (const int nth : {1, 2, writes}) {
      SCOPED_TRACE(std::string(signal.name) + " at write " + std::to_string(nth) + " of " +
                   std::to_string(writes));
      WriteFileBytes(file, kTemplate);
      std::vector<std::string> command =
          StraceCommand(file, "write,pwrite64", signal.strace_name, nth);
      command.insert(command.end(), {ProgramPath(), file, "value"});
      const Ended ended = RunQuietly(command);
      EXPECT_TRUE(ended.by_signal);
      EXPECT_EQ(ended.number, signal.number);
      EXPECT_TRUE(ReadFileBytes(file) == kFilled) << "the file is not the filled template";
    }
  }
}

// The report line is written whole before the process ends, and says so.
TEST_F(SignalledFill, ReportSaysTheFillEndedBySignal) {
  const std::string log = dir.File("report.log");
  WriteFileBytes(file, kTemplate);
  std::vector<std::string> command = StraceCommand(file, "write,pwrite64", "TERM", 2);
  command.insert(command.end(), {ProgramPath(), file, "value"});
  const Ended ended = RunQuietly(command, {{"FILLTEMPLATE_REPORT", log}});
  EXPECT_TRUE(ended.by_signal);
  EXPECT_EQ(ended.number, SIGTERM);
  EXPECT_TRUE(ReadFileBytes(file) == kFilled);
  EXPECT_EQ(ReadFileBytes(log), "filltemplate: " + file +
                                    ": filled (143): written: " + std::to_string(kFilled.size()) +
                                    " bytes; then the process ends by signal 15\n");
}

// Before the fill's first change nothing is held: a signal during the read
// ends the run there, and the file is as it was.
TEST_F(SignalledFill, SignalDuringTheReadLeavesTheFileUntouched) {
  for (const SignalCase& signal : kSignals) {
    SCOPED_TRACE(signal.name);
    WriteFileBytes(file, kTemplate);
    // The open's look at the last byte is the first read; the whole file's
    // the second and later.
    for (const int nth : {2, 3}) {
      std::vector<std::string> command = StraceCommand(file, "read", signal.strace_name, nth);
      command.insert(command.end(), {ProgramPath(), file, "value"});
      const Ended ended = RunQuietly(command);
      EXPECT_TRUE(ended.by_signal);
      EXPECT_EQ(ended.number, signal.number);
      EXPECT_TRUE(ReadFileBytes(file) == kTemplate) << "the file changed";
    }
  }
}

// A signal the caller ignores (nohup ignores SIGHUP) stays ignored: the fill
// ends as usual.
TEST_F(SignalledFill, IgnoredSignalIsNotMadeToEndTheProcess) {
  WriteFileBytes(file, kTemplate);
  std::vector<std::string> command = StraceCommand(file, "write,pwrite64", "HUP", 2);
  command.insert(command.begin(), "nohup");
  command.insert(command.end(), {ProgramPath(), file, "value"});
  const Ended ended = RunQuietly(command);
  EXPECT_FALSE(ended.by_signal);
  EXPECT_EQ(ended.number, 0);
  EXPECT_TRUE(ReadFileBytes(file) == kFilled);
}

}  // namespace
