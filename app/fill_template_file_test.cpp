// The run sequence over the scripted platform: its order of calls, its
// refusals (status 1, nothing written) and its failures after writing began
// (status 2).
#include "app/fill_template_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_option.h"
#include "app/encoding_setting.h"
#include "app/report.h"
#include "tests/fake_platform.h"
#include "tests/support/case_names.h"
#include "tests/support/sample_text.h"

namespace {

using namespace std::string_literals;

class FillTest : public ::testing::Test {
 protected:
  ExitStatus Fill(const std::string& content, const std::u16string& value) {
    os.SetContent(content);
    os.argument_value = value;
    return FillTemplateFile(os);
  }

  // The same run through the entry's path, with a report asked for on
  // standard error; the one line it wrote, or "" when it wrote none.
  std::string FillReporting(const std::string& content, const std::u16string& value) {
    os.SetContent(content);
    os.argument_value = value;
    os.settings[kReportSetting] = {'-'};
    FillAndReport(os);
    EXPECT_EQ(os.reports.size(), 1u);
    return os.reports.empty() ? "" : os.reports.front();
  }

  // Where the first call of `kind` stands in the log, or -1.
  std::ptrdiff_t FirstOf(FakeCall kind) const {
    const auto at = std::find_if(os.log.begin(), os.log.end(),
                                 [kind](const FakeCallRecord& r) { return r.call == kind; });
    return at == os.log.end() ? -1 : at - os.log.begin();
  }
  std::ptrdiff_t LastOf(FakeCall kind) const {
    const auto at = std::find_if(os.log.rbegin(), os.log.rend(),
                                 [kind](const FakeCallRecord& r) { return r.call == kind; });
    return at == os.log.rend() ? -1 : os.log.rend() - at - 1;
  }

  void ExpectNothingLeftOpen() const {
    EXPECT_EQ(os.open_handles(), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }

  FakePlatform os;
};

TEST_F(FillTest, WorkedExampleMakesTheCallsInOrder) {
  EXPECT_EQ(Fill("name=%ls\r\nend\r\n", u"alpha"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "name=alpha\r\nend\r\n");
  const std::vector<std::string> expected = {
      "SplitCommandLine = ok",
      "OpenExisting = ok",
      "QueryFileType = 1",
      "TryLockForFill = ok",       // fills of one file wait for each other
      "FindJournal = 0",           // a killed fill's journal, looked for before anything else
      "SetPointer(-1, End) = 14",  // the open looks for a final 1A
      "ReadBytes(1) = 1",
      "SetPointer(0, Begin) = 0",
      "SetPointer(0, End) = 15",  // move to the end and measure
      "SetPointer(0, Current) = 15",
      "Allocate(1039) = ok",  // the template buffer: the size plus 1024
      "SetPointer(0, Begin) = 0",
      "ReadBytes(15) = 15",  // the whole file as it lies on disk
      "ReadBytes(1) = 0",    // and it still ends there
      "SetPointer(0, Begin) = 0",
      "CheckRoom(17) = ok",  // every limit that can be known, before anything changes
      "HoldInterrupts",      // from the first change until the run is reported
      "Reserve(17) = ok",    // the output is longer than the file
      "WriteBytes(17) = 17",
      "UnlockForFill = ok",
      "CloseFile = ok",
      "Release",
      "PendingInterrupt = 0",  // none came meanwhile
      "ReleaseInterrupts",
      "ReleaseArguments",
  };
  EXPECT_EQ(os.Trace(), expected);
  ExpectNothingLeftOpen();
}

TEST_F(FillTest, ShorterOutputIsCutAndNeedsNoReservation) {
  EXPECT_EQ(Fill("100%% = %.1S\r\nrest\r\n", u"xyz"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "100% = x\r\nrest\r\n");
  EXPECT_EQ(os.CountOf(FakeCall::Reserve), 0);
  EXPECT_GT(FirstOf(FakeCall::SetEnd), LastOf(FakeCall::WriteBytes));
}

TEST_F(FillTest, LongerOutputReservesItsLengthBeforeTheFirstWrite) {
  std::string content = "v=%S\n";
  for (int i = 0; i < 3000; ++i) content += "line\n";
  EXPECT_EQ(Fill(content, u"value"), ExitStatus::Filled);
  const std::int64_t expected_length = 9 + 3000 * 6;  // v=value CR LF, then line CR LF
  ASSERT_EQ(os.SizesOf(FakeCall::Reserve), std::vector<std::int64_t>{expected_length});
  EXPECT_LT(FirstOf(FakeCall::Reserve), FirstOf(FakeCall::WriteBytes));
  EXPECT_EQ(static_cast<std::int64_t>(os.bytes.size()), expected_length);
}

TEST_F(FillTest, TemplateIsWhatTheReadStoredNotWhatTranslationLeftBehind) {
  // More than one block read straight into the template buffer: translating
  // CR LF in place leaves the tail of that buffer holding stale bytes.
  std::string content;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    content += "key=value\r\n";
    expected += "key=value\r\n";
  }
  EXPECT_EQ(Fill(content, u"v"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), expected);
}

// A full disk or a file-size limit is found before anything is claimed or
// written, for an output that grows the file and for one that does not.
TEST_F(FillTest, OutputPastTheRoomIsRefusedBeforeTheClaim) {
  struct Case {
    const char* name;
    std::string content;
    std::int64_t room;  // the longest the file may become
  };
  const std::vector<Case> cases = {
      {"Growing", "v=%S\r\n", 6},
      {"SameLength", "v=%.1S\r\n", 4},
      {"Shrinking", "v=%.1S\r\nxx", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fresh;
    fresh.room_limit = c.room;
    fresh.SetContent(c.content);
    fresh.argument_value = u"abc";
    EXPECT_EQ(FillTemplateFile(fresh), ExitStatus::Refused);
    EXPECT_EQ(fresh.Content(), c.content);
    EXPECT_EQ(fresh.CountOf(FakeCall::Reserve), 0);
    EXPECT_EQ(fresh.CountOf(FakeCall::WriteBytes), 0);
    EXPECT_EQ(fresh.CountOf(FakeCall::SetEnd), 0);
  }
}

TEST_F(FillTest, DevicesAreNeitherLockedReservedNorCut) {
  os.file_type = kFileTypeChar;
  EXPECT_EQ(Fill("", u"v"), ExitStatus::Filled);
  EXPECT_EQ(os.CountOf(FakeCall::CheckRoom), 0);
  EXPECT_EQ(os.CountOf(FakeCall::TryLockForFill), 0);
  EXPECT_EQ(os.CountOf(FakeCall::Reserve), 0);
  EXPECT_EQ(os.CountOf(FakeCall::SetEnd), 0);
}

// A file the platform will not sort into a kind (POSIX: a block device,
// which a fill would shift in place) is refused with the platform's words,
// before anything is read or written, as a directory is by the open.
TEST_F(FillTest, FileOfAKindThePlatformRefusesIsUntouched) {
  os.FailCall(FakeCall::QueryFileType, 1, kFakeErrorInvalidFunction);
  EXPECT_EQ(FillReporting("v=%S\r\n", u"value"),
            "filltemplate: template.txt: refused (1): open: cannot open the file: fake: invalid "
            "function (error 1)");
  EXPECT_EQ(os.Content(), "v=%S\r\n");
  EXPECT_EQ(os.CountOf(FakeCall::ReadBytes), 0);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  ExpectNothingLeftOpen();
}

// Another process cuts the file between the measure and the read: the read
// ends before the measured end, and a fill from the rest would be a guess.
TEST_F(FillTest, FileShortenedBeforeTheReadIsRefused) {
  os.ShortenBefore(FakeCall::ReadBytes, 2, 5);  // after the open's one-byte look
  EXPECT_EQ(Fill("a=%S\r\nrest of the file\r\n", u"1"), ExitStatus::Refused);
  EXPECT_EQ(os.Content(), "a=%S\r");
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
}

// Another writer appends to the file while it is read: the read stops at the
// measured length, and a fill from there would write over the new bytes. One
// more read must find the file's end where it was measured.
TEST_F(FillTest, FileGrownWhileItIsReadIsRefused) {
  struct Case {
    const char* name;
    std::string content;
    std::int64_t read;  // the read before which the file grows
  };
  const std::string stretches = "a=%S\r\n" + std::string(300 * 1024, 'b');  // two stretches
  const std::vector<Case> cases = {
      {"BeforeTheRead", "a=%S\r\nrest of the file\r\n", 2},  // after the open's one-byte look
      {"BetweenStretches", stretches, 3},
      {"AfterTheLastStretch", stretches, 4},
      {"EmptyFile", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fresh;
    fresh.SetContent(c.content);
    fresh.argument_value = u"1";
    fresh.settings[kReportSetting] = {'-'};
    fresh.GrowBefore(FakeCall::ReadBytes, c.read, 5);
    EXPECT_EQ(FillAndReport(fresh), ExitStatus::Refused);
    EXPECT_TRUE(fresh.Content() == c.content + "+++++");
    EXPECT_EQ(fresh.CountOf(FakeCall::WriteBytes), 0);
    EXPECT_EQ(fresh.CountOf(FakeCall::Reserve), 0);
    ASSERT_EQ(fresh.reports.size(), 1u);
    EXPECT_EQ(fresh.reports.front(),
              "filltemplate: template.txt: refused (1): file-changed: the file changed while it "
              "was read");
  }
}

// --- signals from outside ---------------------------------------------------

// A fill of several writes, longer than its template.
const std::string kThreeWrites = "v=%S\r\n" + std::string(2 * 1024 * 1024 + 1000, 'a');
const std::string kThreeWritesFilled = "v=value\r\n" + std::string(2 * 1024 * 1024 + 1000, 'a');

// A signal that would end the process, coming at any write of a fill, waits
// until the file is whole: the run is reported, then the signal ends the
// process, and the report says so, with the status a shell shows.
TEST_F(FillTest, SignalDuringTheWriteWaitsUntilTheFileIsWhole) {
  const struct {
    std::int32_t number;
    const char* name;
  } signals[] = {{15, "SIGTERM"}, {1, "SIGHUP"}, {2, "SIGINT"}, {3, "SIGQUIT"}};
  FakePlatform unsignalled;
  unsignalled.SetContent(kThreeWrites);
  unsignalled.argument_value = u"value";
  ASSERT_EQ(FillTemplateFile(unsignalled), ExitStatus::Filled);
  const std::vector<FakeCallRecord> writes = unsignalled.Writes();
  ASSERT_GE(writes.size(), 3u);
  for (const auto& signal : signals) {
    for (const std::size_t write : {std::size_t{1}, std::size_t{2}, writes.size()}) {
      SCOPED_TRACE(std::string(signal.name) + " at write " + std::to_string(write));
      FakePlatform fresh;
      fresh.SetContent(kThreeWrites);
      fresh.argument_value = u"value";
      fresh.settings[kReportSetting] = {'-'};
      fresh.Script(AtWrite(writes, write, {.mode = FakeMode::Signal, .amount = signal.number}));
      EXPECT_EQ(FillAndReport(fresh), ExitStatus::Filled);
      EXPECT_EQ(fresh.Writes().size(), writes.size());
      EXPECT_TRUE(fresh.Content() == kThreeWritesFilled);
      EXPECT_EQ(fresh.unheld_signal, 0);
      EXPECT_EQ(fresh.ended_by_signal, signal.number);
      EXPECT_EQ(fresh.reports_before_end, 1u);  // the line is written first
      ASSERT_EQ(fresh.reports.size(), 1u);
      EXPECT_EQ(fresh.reports.front(),
                "filltemplate: template.txt: filled (" + std::to_string(128 + signal.number) +
                    "): written: " + std::to_string(kThreeWritesFilled.size()) +
                    " bytes; then the process ends by signal " + std::to_string(signal.number));
    }
  }
}

// The hold begins with the file's first change (the claim of room, or the
// first write) and ends after the cut, the close and the report; a signal
// before it ends the run there, with the file untouched.
TEST_F(FillTest, InterruptsAreHeldFromTheFirstChangeToTheReport) {
  struct Case {
    const char* name;
    std::string content;
    const char* first_change;  // the first call that changes the file
  };
  const std::vector<Case> cases = {
      {"Growing", "v=%S\r\n", "Reserve"},
      {"SameLength", "v=%.5S\r\n", "WriteBytes"},
      {"Shrinking", "v=%.1S\r\nxxxx", "WriteBytes"},
      {"OnlyACut", "%.0S\r\n", "SetEnd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fresh;
    fresh.SetContent(c.content);
    fresh.argument_value = u"value";
    fresh.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(fresh), ExitStatus::Filled);
    const std::vector<std::string> trace = fresh.Trace();
    const auto at = [&trace](const std::string& start) {
      return std::find_if(trace.begin(), trace.end(),
                          [&start](const std::string& line) { return line.rfind(start, 0) == 0; }) -
             trace.begin();
    };
    // Right after the last refusal that leaves the file as it was.
    EXPECT_EQ(at("CheckRoom") + 1, at("HoldInterrupts"));
    EXPECT_LT(at("HoldInterrupts"), at(c.first_change));
    EXPECT_LT(at("CloseFile"), at("PendingInterrupt"));
    EXPECT_LT(at("PendingInterrupt"), at("ReleaseInterrupts"));  // the report between
    EXPECT_EQ(trace.back(), "ReleaseArguments");
  }
  // Nothing to change: nothing to hold.
  FakePlatform empty;
  empty.argument_value = u"value";
  EXPECT_EQ(FillTemplateFile(empty), ExitStatus::Filled);
  EXPECT_EQ(empty.CountOf(FakeCall::HoldInterrupts), 0);

  // A signal during the read is not held: the process ends there.
  FakePlatform read;
  read.SetContent(kThreeWrites);
  read.argument_value = u"value";
  read.SignalBefore(FakeCall::ReadBytes, 2, 15);
  FillTemplateFile(read);
  EXPECT_EQ(read.unheld_signal, 15);
  for (std::int64_t i = 0; i < read.unheld_signal_at; ++i) {
    const FakeCall call = read.log[static_cast<std::size_t>(i)].call;
    EXPECT_TRUE(call != FakeCall::WriteBytes && call != FakeCall::SetEnd &&
                call != FakeCall::Reserve && call != FakeCall::HoldInterrupts)
        << FakeCallName(call);
  }
}

// A run that a held signal came during, but that ends otherwise than filled,
// reports its own outcome, with the status a shell shows; then the signal
// ends the process.
TEST_F(FillTest, HeldSignalEndsARunThatFailedAfterItsReport) {
  struct Case {
    const char* name;
    FakeCall fails;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"ClaimFails", FakeCall::Reserve,
       "refused (130): no-room: no room for the output: fake: access denied (error 5); then the "
       "process ends by signal 2"},
      {"WriteFails", FakeCall::WriteBytes,
       "damaged (130): write: a write failed at byte 0 of the output: fake: access denied (error "
       "5); then the process ends by signal 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fresh;
    fresh.SetContent("v=%S\r\n");
    fresh.argument_value = u"value";
    fresh.settings[kReportSetting] = {'-'};
    fresh.SignalBefore(c.fails, 1, 2);
    fresh.FailCall(c.fails, 1);
    FillAndReport(fresh);
    ASSERT_EQ(fresh.reports.size(), 1u);
    EXPECT_EQ(fresh.reports.front(), "filltemplate: template.txt: " + c.line);
    EXPECT_EQ(fresh.ended_by_signal, 2);
    EXPECT_EQ(fresh.reports_before_end, 1u);
  }
}

// --- the lock between fills ---------------------------------------------------

// The longest pause between two tries: a fill that waited goes on at most
// this long after the other one let go.
constexpr std::int64_t kLongestPause = 32;

TEST_F(FillTest, WaitsWhileAnotherFillHoldsTheLockThenFills) {
  os.lock_held_elsewhere_until = 200;
  EXPECT_EQ(Fill("a=%S\r\n", u"v"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "a=v\r\n");
  EXPECT_GE(os.clock_ms, 200);
  EXPECT_LE(os.clock_ms, 200 + kLongestPause);
  // The file is not so much as looked at before the lock is held.
  EXPECT_LT(LastOf(FakeCall::TryLockForFill), FirstOf(FakeCall::SetPointer));
  EXPECT_FALSE(os.LockHeld());
}

TEST_F(FillTest, GivesUpWhenTheOtherFillHoldsTheLockTooLong) {
  os.lock_held_elsewhere_until = -1;
  EXPECT_EQ(Fill("a=%S\x1A", u"v"), ExitStatus::Refused);
  EXPECT_EQ(os.Content(), "a=%S\x1A");  // not even the final mark removed
  EXPECT_GE(os.clock_ms, std::int64_t{kFillLockWaitLimit});
  EXPECT_LE(os.clock_ms, std::int64_t{kFillLockWaitLimit} + kLongestPause);
  EXPECT_EQ(os.CountOf(FakeCall::SetPointer), 0);
  EXPECT_EQ(os.arguments_released, 0);  // as after any failed open
  ExpectNothingLeftOpen();
}

TEST_F(FillTest, FileSystemThatCannotLockIsFilledUnlocked) {
  os.FailCall(FakeCall::TryLockForFill, 1, kFakeErrorInvalidFunction);
  EXPECT_EQ(Fill("a=%S\r\n", u"v"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "a=v\r\n");
  EXPECT_EQ(os.CountOf(FakeCall::Pause), 0);
  EXPECT_EQ(os.CountOf(FakeCall::UnlockForFill), 0);
}

TEST_F(FillTest, LockIsGivenUpJustBeforeTheCloseOnEveryPath) {
  const struct {
    const char* name;
    std::string content;
    ExitStatus status;
  } cases[] = {
      {"filled", "a=%S\r\n", ExitStatus::Filled},
      {"refused after the read", "a=%S\0"s, ExitStatus::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os = FakePlatform{};
    EXPECT_EQ(Fill(c.content, u"v"), c.status);
    EXPECT_EQ(LastOf(FakeCall::UnlockForFill) + 1, LastOf(FakeCall::CloseFile));
    EXPECT_FALSE(os.LockHeld());
  }
  // The open itself fails after the lock: the final mark cannot be removed.
  os = FakePlatform{};
  os.FailCall(FakeCall::SetEnd, 1);
  EXPECT_EQ(Fill("a=%S\x1A", u"v"), ExitStatus::Refused);
  EXPECT_EQ(
      os.Trace({FakeCall::TryLockForFill, FakeCall::UnlockForFill, FakeCall::CloseFile}),
      (std::vector<std::string>{"TryLockForFill = ok", "UnlockForFill = ok", "CloseFile = ok"}));
}

// A look past a final CR found the end, then a later read brought one more
// byte: the file grew between the reads, and that CR may have been half of a
// CR LF, so the template may not be the file's.
TEST_F(FillTest, FileThatGrewAfterALookFoundItsEndIsRefused) {
  os.ShortCall(FakeCall::ReadBytes, 2, 2);  // x CR: the CR ends the request
  os.ShortCall(FakeCall::ReadBytes, 3, 0);  // the look past it finds the end
  os.ShortCall(FakeCall::ReadBytes, 4, 1);  // then the LF comes after all
  EXPECT_EQ(Fill("x\r\ny", u"v"), ExitStatus::Refused);
  EXPECT_EQ(os.Content(), "x\r\ny");
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  ExpectNothingLeftOpen();
}

// --- refusals: status 1, nothing written ----------------------------------

TEST_F(FillTest, CommandLineRefusalsOpenNothingAndReleaseNothing) {
  for (int count : {0, 1, 2}) {
    FakePlatform fresh;
    fresh.argument_count = count;
    EXPECT_EQ(FillTemplateFile(fresh), ExitStatus::Refused) << count;
    EXPECT_EQ(fresh.CountOf(FakeCall::OpenExisting), 0);
    EXPECT_EQ(fresh.arguments_released, 0);
  }
  os.split_fails = true;
  EXPECT_EQ(FillTemplateFile(os), ExitStatus::Refused);
  EXPECT_EQ(os.CountOf(FakeCall::OpenExisting), 0);
}

TEST_F(FillTest, FailedOpenReleasesNothing) {
  os.read_only = true;
  EXPECT_EQ(Fill("%S\x1A", u"v"), ExitStatus::Refused);
  EXPECT_EQ(os.Content(), "%S\x1A");
  EXPECT_EQ(os.arguments_released, 0);
}

TEST_F(FillTest, NoTemplateBufferReleasesTheListThenClosesTheStream) {
  os.max_allocation = 100;
  EXPECT_EQ(Fill("%S" + std::string(200, 'x'), u"v"), ExitStatus::Refused);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  EXPECT_LT(FirstOf(FakeCall::ReleaseArguments), FirstOf(FakeCall::CloseFile));
  ExpectNothingLeftOpen();
}

struct RefusalCase {
  const char* name;
  std::string content;
  std::u16string value;
  FakeCall failed_call;  // FakeCall::Any: no failure injected
  std::int64_t nth;
  std::string after;
  std::string report;  // how the report's line begins after "filltemplate: template.txt: "
};

const std::string kReportPrefix = "filltemplate: template.txt: ";

class Refusals : public FillTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, WriteNothingAndKeepTheFile) {
  const RefusalCase& c = GetParam();
  if (c.failed_call != FakeCall::Any) os.FailCall(c.failed_call, c.nth);
  EXPECT_EQ(Fill(c.content, c.value), ExitStatus::Refused);
  EXPECT_EQ(os.Content(), c.after);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  EXPECT_EQ(os.arguments_released, 1);
  ExpectNothingLeftOpen();
}

TEST_P(Refusals, SayWhyAndWhere) {
  const RefusalCase& c = GetParam();
  if (c.failed_call != FakeCall::Any) os.FailCall(c.failed_call, c.nth);
  const std::string line = FillReporting(c.content, c.value);
  EXPECT_EQ(line.rfind(kReportPrefix + c.report, 0), 0u) << line;
  EXPECT_EQ(os.Content(), c.after);
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Fill, Refusals,
    ::testing::Values(
        RefusalCase{"EndMarkInside",
                    "a\x1A"
                    "b%S\r\n",
                    u"v", FakeCall::Any, 0,
                    "a\x1A"
                    "b%S\r\n",
                    "refused (1): end-mark: line 1, column 2: a Ctrl-Z"},
        RefusalCase{"EndMarkInsideFinalOneRemoved",
                    "x\ra\x1A"
                    "b\x1A",
                    u"v", FakeCall::Any, 0,
                    "x\ra\x1A"
                    "b",
                    "refused (1): end-mark: line 1, column 4: "},
        RefusalCase{"ZeroByte", "%S\r\na\0"s, u"v", FakeCall::Any, 0, "%S\r\na\0"s,
                    "refused (1): zero-byte: line 2, column 2: a zero byte"},
        // The first of the two is named, not the 1A that ended the read.
        RefusalCase{"ZeroByteBeforeEndMark", "%S\r\na\0b\x1A"s + "c", u"v", FakeCall::Any, 0,
                    "%S\r\na\0b\x1A"s + "c", "refused (1): zero-byte: line 2, column 2: "},
        // Past what the line keeps of it, a directive keeps its start and end.
        RefusalCase{"LongDirective", "a %-000000000000000000000000000009d", u"v", FakeCall::Any, 0,
                    "a %-000000000000000000000000000009d",
                    "refused (1): directive: line 1, column 3: %-00000000000000000\xE2\x80\xA6"
                    "009d takes an argument other"},
        RefusalCase{"UnitAboveFF", "x%Sy", u"a\u20ACb", FakeCall::Any, 0, "x%Sy",
                    "refused (1): value-unit: line 1, column 2: %S cannot write U+20AC "},
        RefusalCase{"RefusedDirective", "%S %-3d", u"v", FakeCall::Any, 0, "%S %-3d",
                    "refused (1): directive: line 1, column 4: %-3d takes an argument other"},
        RefusalCase{"StarPrecision", "a %-5.*ls b", u"v", FakeCall::Any, 0, "a %-5.*ls b",
                    "refused (1): directive: line 1, column 3: %-5.*ls takes its precision from"},
        RefusalCase{"SecondConversion", "%S\n%I64S", u"v", FakeCall::Any, 0, "%S\n%I64S",
                    "refused (1): directive: line 2, column 1: %I64S is a second conversion"},
        // 2^31 - 1 bytes handed over, and one more for the LF on the file.
        RefusalCase{"OutputReaches2GiB", "[%2147483644S]\n", u"v", FakeCall::Any, 0,
                    "[%2147483644S]\n", "refused (1): output-too-large: "},
        RefusalCase{"MoveToTheEndRefused", "%S\n", u"v", FakeCall::SetPointer, 3, "%S\n",
                    "refused (1): too-large: the file is 2 GiB - 1024 bytes or more (a template "
                    "holds at most 2147482623 bytes)"},
        RefusalCase{"ReadFailed", "%S\n", u"v", FakeCall::ReadBytes, 2, "%S\n",
                    "refused (1): read: the read failed: fake: access denied (error 5)"},
        RefusalCase{"NoRoomForTheLongerOutput", "%S\n", u"longer value", FakeCall::Reserve, 1,
                    "%S\n", "refused (1): no-room: no room for the output: fake: access denied"},
        RefusalCase{"NoRoomFoundByTheCheck", "%S\n", u"longer value", FakeCall::CheckRoom, 1,
                    "%S\n", "refused (1): no-room: "},
        RefusalCase{"NoTemplateBuffer", "%S\n", u"v", FakeCall::Allocate, 1, "%S\n",
                    "refused (1): no-memory: "}),
    ByName());

// A file cut short while it is read may hand the read zeros where its bytes
// were. The zeros are no zero byte of the file's: its length has changed.
TEST_F(FillTest, ZerosReadFromAFileCutShortAreAChangeNotAZeroByte) {
  const std::string read = "a=%S\r\n"s + std::string(4, '\0');
  // The refusal's second look at the length is its last move to the end.
  FakePlatform probe;
  probe.SetContent(read);
  EXPECT_EQ(FillTemplateFile(probe), ExitStatus::Refused);
  std::int64_t last_move_to_the_end = 0;
  std::int64_t moves = 0;
  for (const FakeCallRecord& r : probe.log) {
    if (r.call != FakeCall::SetPointer) continue;
    ++moves;
    if (r.b == static_cast<std::int64_t>(MoveMethod::End)) last_move_to_the_end = moves;
  }
  os.ShortenBefore(FakeCall::SetPointer, last_move_to_the_end, 6);
  EXPECT_EQ(FillReporting(read, u"v"),
            kReportPrefix + "refused (1): file-changed: the file changed while it was read");
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
}

// Another process writes past the end of a file while it is read: the read
// takes the length measured before it, and a fill from that would cut off
// what was added. Whether or not an earlier zero byte already refuses the
// template, the refusal is the change, and the file is left as it became.
struct GrowthCase {
  const char* name;
  std::string content;
  const char* encoding;  // FILLTEMPLATE_ENCODING, or "" for bytes
  // The file grows just before this read: the open's look at the last
  // unit is the first (a UTF-16 file's mark the second), the template's
  // stretches the next.
  std::int64_t read;
  std::int64_t added;  // by this many bytes
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class FileGrowingWhileRead : public FillTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(FileGrowingWhileRead, IsRefusedAsAChangeAndKept) {
  const GrowthCase& c = GetParam();
  if (*c.encoding != '\0') os.settings[kEncodingSetting] = Native(c.encoding);
  os.GrowBefore(FakeCall::ReadBytes, c.read, c.added);
  EXPECT_EQ(FillReporting(c.content, u"value"),
            kReportPrefix + "refused (1): file-changed: the file changed while it was read");
  const std::string grown = c.content + std::string(static_cast<std::size_t>(c.added), '+');
  EXPECT_EQ(os.bytes.size(), grown.size());
  EXPECT_TRUE(os.Content() == grown) << "the file is not as it grew";
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  ExpectNothingLeftOpen();
}

// Two stretches of the read, the second short: 300,000 bytes.
std::string TwoStretches(const std::string& head, const std::string& tail) {
  return head + std::string(300000 - head.size() - tail.size(), 'x') + tail;
}

// A UTF-16 file of these units, little-endian, with its mark.
std::string Utf16LittleEndian(const std::u16string& units) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    AfterAZeroByte, FileGrowingWhileRead,
    ::testing::Values(GrowthCase{"BeforeItsOneRead", "a=%S\r\nb\0c\r\n"s, "", 2, 6},
                      GrowthCase{"BetweenStretchesZeroInTheFirst",
                                 TwoStretches("a=%S\r\n\0"s, "\r\n"), "", 3, 100},
                      GrowthCase{"BetweenStretchesZeroInTheLast",
                                 TwoStretches("a=%S\r\n", "\0\r\n"s), "", 3, 100},
                      GrowthCase{"Utf16BeforeItsOneRead",
                                 Utf16LittleEndian(std::u16string(u"a=%ls\r\nb\0c\r\n", 12)),
                                 "utf-16", 3, 4}),
    ByName());

// Without a zero byte, the read's own look past the measured end finds the
// growth.
INSTANTIATE_TEST_SUITE_P(
    WithoutAZeroByte, FileGrowingWhileRead,
    ::testing::Values(GrowthCase{"BeforeItsOneRead", "a=%S\r\nbc\r\n", "", 2, 6},
                      GrowthCase{"BetweenStretches", TwoStretches("a=%S\r\n", "\r\n"), "", 3, 100},
                      GrowthCase{"Utf16BeforeItsOneRead", Utf16LittleEndian(u"a=%ls\r\nbc\r\n"),
                                 "utf-16", 3, 4}),
    ByName());

TEST_F(FillTest, PipeThatCannotBeMeasuredIsRefused) {
  os.file_type = kFileTypePipe;
  os.Script({.call = FakeCall::SetPointer,
             .mode = FakeMode::Fail,
             .error = kFakeErrorInvalidFunction,
             .times = -1});  // pipes have no position
  EXPECT_EQ(Fill("%S", u"v"), ExitStatus::Refused);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
}

// --- failures after writing began: status 2 -----------------------------------

struct WriteFailureCase {
  const char* name;
  FakeRule rule;
  std::string report;  // how the report's line begins after "filltemplate: template.txt: "
};

class WriteFailures : public FillTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Output shorter than the file, written in two blocks, then cut: the
// largest write of the template's own bytes, straight from the buffer, then
// the rest of them and the staged value in one gathered write.
const std::string kTwoBlocks = std::string(1100000, 'x') + "\r\na=%.1S\r\n";

TEST_P(WriteFailures, AreReportedAsStatusTwo) {
  os.Script(GetParam().rule);
  EXPECT_EQ(Fill(kTwoBlocks, u"value"), ExitStatus::WriteFailed);
  ExpectNothingLeftOpen();
  EXPECT_EQ(os.arguments_released, 1);
}

TEST_P(WriteFailures, SayWhichStepFailed) {
  os.Script(GetParam().rule);
  const std::string line = FillReporting(kTwoBlocks, u"value");
  EXPECT_EQ(line.rfind(kReportPrefix + GetParam().report, 0), 0u) << line;
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Fill, WriteFailures,
    ::testing::Values(
        WriteFailureCase{
            "FirstBlockFails",
            {.call = FakeCall::WriteBytes, .mode = FakeMode::Fail, .error = kFakeErrorDiskFull},
            "damaged (2): write: a write failed at byte 0 of the output: fake: disk full (error "
            "112)"},
        WriteFailureCase{
            "LastBlockFails",
            {.call = FakeCall::WriteGathered, .mode = FakeMode::Fail, .error = kFakeErrorDiskFull},
            "damaged (2): write: a write failed at byte 1048576 of the output: "
            "fake: disk full"},
        WriteFailureCase{"ShortBlock",
                         {.call = FakeCall::WriteBytes, .mode = FakeMode::Short, .amount = 100},
                         "damaged (2): write: a write failed at byte 100 of the output: the file "
                         "took fewer bytes than a write gave it, with no error code"},
        WriteFailureCase{
            "ShortGatheredBlock",
            {.call = FakeCall::WriteGathered, .mode = FakeMode::Short, .amount = 51430},
            "damaged (2): write: a write failed at byte 1100006 of the output: the "
            "file took fewer bytes than a write gave it, with no error code"},
        WriteFailureCase{"NothingWritten",
                         {.call = FakeCall::WriteGathered, .mode = FakeMode::Zero},
                         "damaged (2): write: a write failed at byte 1048576 of the output: the "
                         "file took fewer bytes than a write gave it"},
        WriteFailureCase{
            "CutFails",
            {.call = FakeCall::SetEnd, .mode = FakeMode::Fail, .error = kFakeErrorAccessDenied},
            "damaged (2): cut: cutting the file to its new length failed: fake: access denied"},
        WriteFailureCase{"CutRefusedAfterTheWrites",
                         {.call = FakeCall::SetPointer64,
                          .mode = FakeMode::Fail,
                          .error = kFakeErrorAccessDenied},
                         "damaged (2): cut: "},
        WriteFailureCase{
            "CloseFails",
            {.call = FakeCall::CloseFile, .mode = FakeMode::Fail, .error = kFakeErrorInvalidHandle},
            "damaged (2): close: closing the file failed: fake: invalid handle (error "
            "6)"}),
    ByName());

// An empty output over a non-empty file writes nothing: only the cut changes
// the file. Whether the cut got as far as setting the file's end decides
// between a refusal (the file untouched) and a failed fill.
struct EmptyOutputCutCase {
  const char* name;
  FakeCall failed_call;  // FakeCall::Any: no failure injected
  std::int64_t nth;
  ExitStatus status;
  std::string after;
};

class EmptyOutputCuts : public FillTest,
                        public ::testing::WithParamInterface<EmptyOutputCutCase> {};

TEST_P(EmptyOutputCuts, TellWhetherTheFileWasTouched) {
  const EmptyOutputCutCase& c = GetParam();
  if (c.failed_call != FakeCall::Any) os.FailCall(c.failed_call, c.nth);
  EXPECT_EQ(Fill("%S", u""), c.status);
  EXPECT_EQ(os.Content(), c.after);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  EXPECT_EQ(os.arguments_released, 1);
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Fill, EmptyOutputCuts,
    ::testing::Values(
        EmptyOutputCutCase{"Cut", FakeCall::Any, 0, ExitStatus::Filled, ""},
        EmptyOutputCutCase{"PositionNotNoted", FakeCall::SetPointer64, 1, ExitStatus::Refused,
                           "%S"},
        EmptyOutputCutCase{"EndNotFound", FakeCall::SetPointer64, 2, ExitStatus::Refused, "%S"},
        EmptyOutputCutCase{"NewEndNotReached", FakeCall::SetPointer64, 3, ExitStatus::Refused,
                           "%S"},
        EmptyOutputCutCase{"EndNotSet", FakeCall::SetEnd, 1, ExitStatus::WriteFailed, "%S"},
        EmptyOutputCutCase{"NoMoveBackAfterTheCut", FakeCall::SetPointer64, 4,
                           ExitStatus::WriteFailed, ""},
        // The cut changed the file; a close that then fails may have lost it.
        EmptyOutputCutCase{"CloseFailsAfterTheCut", FakeCall::CloseFile, 1, ExitStatus::WriteFailed,
                           ""}),
    ByName());

// --- what the suite once missed -------------------------------------------------

// The output's length on the file counts the value's LFs too (each becomes
// CR LF): left out, this same-length fill would be cut a byte short and
// still end with status 0.
TEST_F(FillTest, LineFeedsOfTheValueCountInTheOutputLength) {
  EXPECT_EQ(Fill("x%S%%%%", u"a\nb"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "xa\r\nb%%");
  EXPECT_EQ(os.CountOf(FakeCall::SetEnd), 0);
}

// With nothing to write or cut, the file already is what the fill makes of
// it: a failed close changes nothing, and the run says filled.
TEST_F(FillTest, FailedCloseWithNothingWrittenOrCutStillFills) {
  os.FailCall(FakeCall::CloseFile, 1, kFakeErrorInvalidHandle);
  EXPECT_EQ(FillReporting("", u"v"), kReportPrefix + "filled (0): written: 0 bytes");
  os.ClearLog();
  os.reports.clear();
  os.FailCall(FakeCall::CloseFile, 1, kFakeErrorInvalidHandle);
  EXPECT_EQ(Fill("", u"v"), ExitStatus::Filled);
}

// --- the other reasons a report names ------------------------------------------

TEST_F(FillTest, ReportNamesTheOpenTheLockWaitAndTheArguments) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> setup;
    std::string line;  // how the line begins
  };
  const std::vector<Case> cases = {
      {"FileNotFound",
       [](FakePlatform& fake) {
         fake.path = {'n', 'o', 'n', 'e', 0};
       },
       kReportPrefix + "refused (1): open: cannot open the file: fake: file not found (error 2)"},
      {"ReadOnly", [](FakePlatform& fake) { fake.read_only = true; },
       kReportPrefix + "refused (1): open: cannot open the file: fake: access denied (error 5)"},
      {"LockHeldForTheWholeMinute", [](FakePlatform& fake) { fake.lock_held_elsewhere_until = -1; },
       kReportPrefix + "refused (1): lock-wait: another fill held the file for the whole minute"},
      {"EmptyFileName", [](FakePlatform& fake) { fake.argument_path.clear(); },
       "filltemplate: \"\": refused (1): open: the file name is empty"},
      {"ValueNotUtf8", [](FakePlatform& fake) { fake.value_not_utf8 = true; },
       kReportPrefix + "refused (1): value-encoding: the value is not valid UTF-8"},
      {"FinalEndMarkNotCut",
       [](FakePlatform& fake) {
         fake.SetContent("%S\n\x1A");
         fake.Script(
             {.call = FakeCall::SetEnd, .mode = FakeMode::Fail, .error = kFakeErrorAccessDenied});
       },
       kReportPrefix +
           "refused (1): open: could not look for or cut off the Ctrl-Z (1A) that ends the "
           "file: fake: access denied (error 5)"},
      {"NoValue", [](FakePlatform& fake) { fake.argument_count = 2; },
       kReportPrefix + "refused (1): arguments: missing arguments"},
      {"NoArguments", [](FakePlatform& fake) { fake.argument_count = 1; },
       "filltemplate: refused (1): arguments: missing arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.SetContent("%S\n");
    fake.settings[kReportSetting] = {'-'};
    c.setup(fake);
    EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front().rfind(c.line, 0), 0u) << fake.reports.front();
    EXPECT_EQ(fake.report_destination, (std::basic_string<PathChar>{'-'}));
  }
}

// Without the setting nothing is reported and the calls are the same.
TEST_F(FillTest, WithoutTheSettingNothingIsReported) {
  EXPECT_EQ(FillAndReport(os), ExitStatus::Filled);
  EXPECT_TRUE(os.reports.empty());
  FakePlatform plain;
  EXPECT_EQ(FillTemplateFile(plain), ExitStatus::Filled);
  EXPECT_EQ(os.Trace(), plain.Trace());
}

// --- FILLTEMPLATE_ENCODING ------------------------------------------------------

TEST(EncodingSettingTest, NamesLatin1Utf8OrUtf16InAnyCaseAndNothingElse) {
  const struct {
    const char* setting;  // null: unset
    bool known;
    WideEncoding encoding;
  } cases[] = {
      {nullptr, true, WideEncoding::Latin1},     {"", true, WideEncoding::Latin1},
      {"latin1", true, WideEncoding::Latin1},    {"LaTiN1", true, WideEncoding::Latin1},
      {"utf-8", true, WideEncoding::Utf8},       {"UTF-8", true, WideEncoding::Utf8},
      {"utf8", true, WideEncoding::Utf8},        {"Utf8", true, WideEncoding::Utf8},
      {"utf-16", true, WideEncoding::Utf16},     {"UTF-16", true, WideEncoding::Utf16},
      {"utf16", true, WideEncoding::Utf16},      {"uTf16", true, WideEncoding::Utf16},
      {"klingon", false, WideEncoding::Latin1},  {"utf-32", false, WideEncoding::Latin1},
      {"utf-16le", false, WideEncoding::Latin1}, {"utf_16", false, WideEncoding::Latin1},
      {"utf", false, WideEncoding::Latin1},      {"utf-8 ", false, WideEncoding::Latin1},
      {" latin1", false, WideEncoding::Latin1},  {"latin", false, WideEncoding::Latin1},
      {"latin1x", false, WideEncoding::Latin1},  {"utf_8", false, WideEncoding::Latin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    const std::basic_string<PathChar> setting = Native(c.setting == nullptr ? "" : c.setting);
    WideEncoding encoding =
        WideEncoding::Utf8 == c.encoding ? WideEncoding::Latin1 : WideEncoding::Utf8;
    EXPECT_EQ(ParseEncodingSetting(c.setting == nullptr ? nullptr : setting.c_str(), encoding),
              c.known);
    if (c.known) {
      EXPECT_EQ(encoding, c.encoding);
    }
  }
}

// Under utf-8 the dry run counts the UTF-8 bytes, so the room asked for is
// the output's exact length and a shorter output is cut to it.
TEST_F(FillTest, Utf8FillsAskForTheExactRoomAndCut) {
  os.settings[kEncodingSetting] = Native("utf-8");
  EXPECT_EQ(Fill("[%-6ls]\n", u"caf\u00E9"), ExitStatus::Filled);
  EXPECT_EQ(os.Content(), "[caf\xC3\xA9  ]\r\n");
  EXPECT_EQ(os.SizesOf(FakeCall::CheckRoom), std::vector<std::int64_t>{11});
  EXPECT_EQ(os.SizesOf(FakeCall::Reserve), std::vector<std::int64_t>{11});

  FakePlatform shrinking;
  shrinking.settings[kEncodingSetting] = Native("UTF8");
  shrinking.SetContent("v=%.1I64S and more\r\n");
  shrinking.argument_value = u"\xD83D\xDE00"
                             u"b";
  EXPECT_EQ(FillTemplateFile(shrinking), ExitStatus::Filled);
  EXPECT_EQ(shrinking.Content(), "v=\xF0\x9F\x98\x80"
                                 " and more\r\n");
  EXPECT_EQ(shrinking.SizesOf(FakeCall::SetEnd), std::vector<std::int64_t>{17});
}

// The setting decides before the file is opened; a value-unit refusal says
// how to ask for UTF-8, except where UTF-8 cannot help.
TEST_F(FillTest, EncodingRefusalsSayWhy) {
  const struct {
    const char* name;
    const char* setting;
    std::u16string value;
    std::string line;
  } cases[] = {
      {"UnknownSetting", "klingon", u"v",
       kReportPrefix +
           "refused (1): setting: FILLTEMPLATE_ENCODING=klingon: use latin1, utf-8 or utf-16"},
      {"UnitAboveFFUnderLatin1", "latin1", u"9 \u20AC",
       kReportPrefix +
           "refused (1): value-unit: line 2, column 3: %-4ls cannot write U+20AC of the value in "
           "one byte; set FILLTEMPLATE_ENCODING=utf-8 to write it as UTF-8"},
      {"UnitAboveFFUnset", "", u"\u0416",
       kReportPrefix +
           "refused (1): value-unit: line 2, column 3: %-4ls cannot write U+0416 of the value in "
           "one byte; set FILLTEMPLATE_ENCODING=utf-8 to write it as UTF-8"},
      {"UnpairedSurrogateUnderUtf8", "utf-8", u"a\xD800",
       kReportPrefix +
           "refused (1): value-unit: line 2, column 3: %-4ls cannot write U+D800 of the value: "
           "the value holds an unpaired surrogate"},
      // A pair is one character, named whole; a lone half gets no hint,
      // since UTF-8 cannot write it either.
      {"PairUnset", "", u"\U0001F600",
       kReportPrefix +
           "refused (1): value-unit: line 2, column 3: %-4ls cannot write U+1F600 of the value in "
           "one byte; set FILLTEMPLATE_ENCODING=utf-8 to write it as UTF-8"},
      {"UnpairedSurrogateUnset", "",
       u"a\xDC00"
       u"b",
       kReportPrefix +
           "refused (1): value-unit: line 2, column 3: %-4ls cannot write U+DC00 of the value: "
           "the value holds an unpaired surrogate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.SetContent("k\n= %-4ls\n");
    fake.argument_value = c.value;
    fake.settings[kEncodingSetting] = Native(c.setting);
    fake.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front(), c.line);
    EXPECT_EQ(fake.Content(), "k\n= %-4ls\n");
    EXPECT_EQ(fake.CountOf(FakeCall::WriteBytes), 0);
    EXPECT_EQ(fake.arguments_released, 1);
    EXPECT_EQ(fake.open_handles(), 0);
    EXPECT_EQ(fake.live_allocations(), 0);
  }
  FakePlatform unknown;
  unknown.settings[kEncodingSetting] = Native("utf-16le");
  EXPECT_EQ(FillTemplateFile(unknown), ExitStatus::Refused);
  EXPECT_EQ(unknown.CountOf(FakeCall::OpenExisting), 0) << "refused before the open";
}

// --- --version and --help --------------------------------------------------------

// Alone on the command line they answer on standard output and open
// nothing; anywhere else they are paths, and a missing value is refused.
TEST(CommandOptionTest, AnswerOnlyAsTheOneArgument) {
  const std::string version = "filltemplate "s + ProgramVersion() + "\n";
  // The line for an argument taken as a path with its value missing.
  const auto missing = [](const std::string& argument) {
    return "filltemplate: " + argument +
           ": refused (1): arguments: missing arguments; usage: filltemplate FILE VALUE";
  };
  const struct {
    const char* name;
    const char* argument;
    std::int32_t count;
    ExitStatus status;
    std::string output;  // how standard output begins
    std::string line;    // the report's line
  } cases[] = {
      {"Version", "--version", 2, ExitStatus::Filled, version,
       "filltemplate: shown (0): version: filltemplate "s + ProgramVersion() +
           " on standard output"},
      {"Help", "--help", 2, ExitStatus::Filled, "usage: filltemplate FILE VALUE\n",
       "filltemplate: shown (0): help: the usage on standard output"},
      {"ShortHelp", "-h", 2, ExitStatus::Filled, "usage: filltemplate FILE VALUE\n",
       "filltemplate: shown (0): help: the usage on standard output"},
      {"SlashQuestion", "/?", 2, kSlashQuestionIsHelp ? ExitStatus::Filled : ExitStatus::Refused,
       kSlashQuestionIsHelp ? "usage: filltemplate FILE VALUE\n" : "",
       kSlashQuestionIsHelp ? "filltemplate: shown (0): help: the usage on standard output"
                            : "filltemplate: /?: refused (1): arguments: missing arguments; "
                              "usage: filltemplate FILE VALUE"},
      {"VersionAsThePathOfAFill", "--version", 3, ExitStatus::Refused, "",
       "filltemplate: --version: refused (1): setting: FILLTEMPLATE_ENCODING=klingon: use latin1, "
       "utf-8 or utf-16"},
      {"AnyOtherArgument", "--verbose", 2, ExitStatus::Refused, "",
       "filltemplate: --verbose: refused (1): arguments: missing arguments; usage: filltemplate "
       "FILE VALUE"},
      // Near misses are paths: an option is the whole argument or nothing.
      {"VersionWithMore", "--versions", 2, ExitStatus::Refused, "", missing("--versions")},
      {"ShortHelpWithMore", "-hx", 2, ExitStatus::Refused, "", missing("-hx")},
      {"HelpCutShort", "--hel", 2, ExitStatus::Refused, "", missing("--hel")},
      {"HelpWithAnEmptyValue", "--help=", 2, ExitStatus::Refused, "", missing("--help=")},
      {"Dash", "-", 2, ExitStatus::Refused, "", missing("-")},
      {"TwoDashes", "--", 2, ExitStatus::Refused, "", missing("--")},
      {"HelpInCapitals", "--HELP", 2, ExitStatus::Refused, "", missing("--HELP")},
      {"SlashQuestionWithMore", "/?x", 2, ExitStatus::Refused, "", missing("/?x")},
      {"NoArgument", "", 1, ExitStatus::Refused, "",
       "filltemplate: refused (1): arguments: missing arguments; usage: filltemplate FILE VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.argument_count = c.count;
    fake.argument_path = Native(c.argument);
    fake.settings[kReportSetting] = {'-'};
    fake.settings[kEncodingSetting] = Native("klingon");  // an answer does not look at it
    EXPECT_EQ(FillAndReport(fake), c.status);
    EXPECT_EQ(fake.standard_output.rfind(c.output, 0), 0u) << fake.standard_output;
    if (c.output.empty()) {
      EXPECT_EQ(fake.standard_output, "");
    }
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front(), c.line);
    if (c.status == ExitStatus::Filled) {
      EXPECT_EQ(fake.CountOf(FakeCall::OpenExisting), 0);
      EXPECT_EQ(fake.arguments_released, 1);
    }
  }
  const std::string help = CommandOptionText(CommandOption::Help);
  for (const char* named :
       {"FILLTEMPLATE_REPORT", "FILLTEMPLATE_ENCODING", "0 filled", "1 refused", "2 damaged"}) {
    EXPECT_NE(help.find(named), std::string::npos) << named;
  }
}

// An answer that standard output does not take whole (a full disk, a pipe
// whose reader has gone) is a failure, told with the system's words.
TEST(CommandOptionTest, AnAnswerStandardOutputRefusesIsStatusOne) {
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    FakePlatform fake;
    fake.argument_count = 2;
    fake.argument_path = Native(option);
    fake.settings[kReportSetting] = {'-'};
    fake.standard_output_error = kFakeErrorDiskFull;
    EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front(),
              "filltemplate: refused (1): standard-output: a write to standard output failed: "
              "fake: disk full (error 112)");
    EXPECT_EQ(fake.CountOf(FakeCall::OpenExisting), 0);
    EXPECT_EQ(fake.arguments_released, 1);
    EXPECT_EQ(fake.live_allocations(), 0);
  }
}

// --- names from outside, on one line ----------------------------------------------

// Whatever a file name holds, the line is one line of UTF-8: control
// characters, bytes that are not UTF-8 (POSIX names) and surrogates without
// their partner (Windows names) come out as escapes.
TEST(ReportLine, FileNamesComeOutEscapedOnOneLine) {
  struct Case {
    std::basic_string<PathChar> name;
    std::string shown;
  };
  std::vector<Case> cases = {
      {Native("a\nfilltemplate: x: filled (0): written: 1 bytes"),
       "a\\x0Afilltemplate: x: filled (0): written: 1 bytes"},
      {Native("a\rb\x1B[31mc\x7F\td"), "a\\x0Db\\x1B[31mc\\x7F\\x09d"},
      {Native("C:\\dir\\app.ini"), "C:\\dir\\app.ini"},  // a backslash stays as it is
  };
  if constexpr (sizeof(PathChar) == 1) {
    const auto bytes = [](const char* text) {
      return std::basic_string<PathChar>(reinterpret_cast<const PathChar*>(text));
    };
    cases.push_back({bytes("caf\xC3\xA9"), "caf\xC3\xA9"});       // UTF-8 stays
    cases.push_back({bytes("caf\xE9 \xC3"), "caf\\xE9 \\xC3"});   // not UTF-8
    cases.push_back({bytes("\xED\xA0\x80"), "\\xED\\xA0\\x80"});  // a surrogate's bytes
    cases.push_back({bytes("\xC2\x9B"
                           "2J"),
                     "\\u009B2J"});  // a C1 control
    // The C1 controls' bounds: U+0080 and U+009F escaped, U+00A0 (a no-break space) kept.
    cases.push_back({bytes("a\xC2\x80z"), "a\\u0080z"});
    cases.push_back({bytes("a\xC2\x9Fz"), "a\\u009Fz"});
    cases.push_back({bytes("a\xC2\xA0z"), "a\xC2\xA0z"});
  } else {
    cases.push_back({{PathChar(0x63), PathChar(0xE9)}, "c\xC3\xA9"});
    cases.push_back({{PathChar(0xD800), PathChar(0x61)}, "\\uD800a"});  // a lone high half
    cases.push_back({{PathChar(0x61), PathChar(0xDFFF)}, "a\\uDFFF"});  // a lone low half
    cases.push_back({{PathChar(0xD83D), PathChar(0xDE00)}, "\xF0\x9F\x98\x80"});  // a pair
    cases.push_back({{PathChar(0x9B), PathChar(0x32)}, "\\u009B2"});
    cases.push_back({{PathChar(0x61), PathChar(0x80), PathChar(0x7A)}, "a\\u0080z"});
    cases.push_back({{PathChar(0x61), PathChar(0x9F), PathChar(0x7A)}, "a\\u009Fz"});
    cases.push_back({{PathChar(0x61), PathChar(0xA0), PathChar(0x7A)}, "a\xC2\xA0z"});
  }
  for (const Case& c : cases) {
    FakePlatform os;
    FillResult result;
    result.reason = Reason::FileChanged;
    char line[512];
    const std::int32_t size = BuildReportLine(os, result, c.name.c_str(), line, sizeof line);
    const std::string text(line, static_cast<std::size_t>(size));
    EXPECT_EQ(text, "filltemplate: " + c.shown +
                        ": refused (1): file-changed: the file changed while it was read");
    EXPECT_EQ(text.find_first_of("\r\n\x1B"), std::string::npos) << text;
  }
}

// A filled run counts the bytes it wrote, in the singular for exactly one.
TEST(ReportLine, CountsTheBytesWritten) {
  const struct {
    std::int64_t bytes;
    const char* words;
  } cases[] = {
      {0, "0 bytes"}, {1, "1 byte"}, {2, "2 bytes"}, {11, "11 bytes"}, {21, "21 bytes"},
  };
  for (const auto& c : cases) {
    FakePlatform os;
    FillResult result;
    result.status = ExitStatus::Filled;
    result.reason = Reason::Filled;
    result.bytes = c.bytes;
    char line[256];
    const std::int32_t size =
        BuildReportLine(os, result, Native("t.ini").c_str(), line, sizeof line);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(size)),
              "filltemplate: t.ini: filled (0): written: "s + c.words);
  }
}

// --- the reasons' table ---------------------------------------------------------

// Every reason the table names is in the report page's list of names
// (doc/report.md, section "Reasons"), written as `name`, so that a new reason
// cannot ship undocumented. The page's path comes from the test run
// (FT_REPORT_PAGE).
TEST(ReasonTable, EveryNameIsOnTheReportPage) {
  const char* path = std::getenv("FT_REPORT_PAGE");
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "FT_REPORT_PAGE names no page";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  const std::string page = text.str();
  const std::size_t section = page.find("\n## Reasons\n");
  ASSERT_NE(section, std::string::npos) << path << " has no section \"Reasons\"";
  const std::string names = page.substr(section, page.find("\n## ", section + 1) - section);
  for (const ReasonRow& row : kReasons) {
    EXPECT_NE(names.find("`" + std::string(row.name) + "`"), std::string::npos)
        << row.name << " is not in the section \"Reasons\" of " << path;
  }
}

// Each status a run ends with is one its reason may end with, and the
// report's outcome follows from the two.
TEST(ReasonTable, StatusesAndOutcomesAgree) {
  for (const ReasonRow& row : kReasons) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(row.statuses, 0);
    EXPECT_EQ(row.filled_outcome != nullptr, (row.statuses & kEndsFilled) != 0);
  }
}

}  // namespace
