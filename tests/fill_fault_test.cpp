// Whole fills over the scripted platform with one platform call made to
// fail, fall short or write nothing, for every call a fill makes. Whatever
// the fault, the exit status must tell the truth about the file:
//   1: the file holds what it held after the open (nothing written);
//   0: the file holds exactly the filled template;
//   2: only after writing had begun.
// And nothing may stay open or allocated. With a report asked for, the run
// must end the same way, and its reason must name the step the fault hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/fill_template_file.h"
#include "app/report.h"
#include "tests/fake_platform.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_fill.h"
#include "tests/support/sample_text.h"

namespace {

using namespace std::string_literals;

struct FaultCase {
  const char* name;
  std::string content;
  std::u16string value;
  std::int64_t lock_held_elsewhere_until = 0;  // another fill lets go after this many ms
};

const FaultCase kFaultCases[] = {
    {"Empty", "", u"v"},
    {"CrLfWithoutDirective", "a\r\nb\r\n", u"v"},
    {"LfWithDirective", "x=%S\ny\n", u"value"},
    {"LongerThanOneStagingPass", "top=%ls\r\n" + Lines(400, "\r\n"), u"v"},
    {"ManyLfsPerBlock", "%S\n" + std::string(6000, '\n'), u"v"},
    {"FinalEndMark", "abc%S\x1A", u"d"},
    {"CrLfAcrossTheFirstRequest", std::string(4095, 'a') + "\r\n%S\r\n", u"v"},
    {"OutputShorterThanTheFile", "%%%%%%%%\r\n%.1S" + Lines(50, "\r\n"), u"xyz"},
    {"OutputLongerThanTheFile", "%S\r\n", std::u16string(9000, u'w')},
    {"RefusedEndMarkInside",
     "a\x1A"
     "b%S",
     u"v"},
    {"RefusedUnit", "x%Sy" + Lines(300, "\n"), u"a\u0100"},
    {"WaitsForAnotherFill", "x=%S\r\n" + Lines(300, "\r\n"), u"v", 5},
    // Stretches of the template's own bytes in a gathered write with the
    // staged value and `%%`'s output.
    {"GatheredWrite", "x=%S\r\n" + Lines(20, "\r\n") + "100%%\r\n" + Lines(20, "\r\n"), u"v"},
    // A file large enough for the read to keep its `%` places, the last
    // one in a second stretch, over the largest write's size.
    {"KeptPercentPlaces",
     "x=%S\r\n" + Repeat(Lines(100, "\r\n") + "5%% of it\r\n", 400) + "end %%\r\n", u"v"},
};

bool WriteBegan(const FakePlatform& os) { return !os.Writes().empty(); }

// The case's world, with the fault at call `nth` when there is one (nth 0).
void Prepare(FakePlatform& fake, const FaultCase& c, std::int64_t nth = 0,
             FakeMode mode = FakeMode::Fail) {
  fake.SetContent(c.content);
  fake.argument_value = c.value;
  fake.lock_held_elsewhere_until = c.lock_held_elsewhere_until;
  if (nth > 0) fake.Script({.call = FakeCall::Any, .nth = nth, .mode = mode});
}

// The reasons a fault in each kind of call may end a run with, besides the
// reason of the run without the fault (a fault that changes nothing, or a
// call that cannot fail). The open's own steps (the 1A's look and cut) are
// part of the open.
std::vector<Reason> StepsOf(FakeCall call) {
  switch (call) {
    case FakeCall::SplitCommandLine:
      return {Reason::MissingArguments};
    case FakeCall::OpenExisting:
    case FakeCall::QueryFileType:
      return {Reason::Open};
    case FakeCall::SetPointer:
      return {Reason::Open, Reason::TooLarge, Reason::ReadFailed, Reason::FileChanged};
    case FakeCall::ReadBytes:
      return {Reason::Open, Reason::ReadFailed, Reason::FileChanged, Reason::EndMark};
    case FakeCall::SetPointer64:
    case FakeCall::SetEnd:
      return {Reason::Open, Reason::CutFailed};
    case FakeCall::Allocate:
      return {Reason::NoMemory};
    case FakeCall::CheckRoom:
    case FakeCall::Reserve:
      return {Reason::NoRoom};
    case FakeCall::WriteBytes:
    case FakeCall::WriteGathered:
      return {Reason::WriteFailed};
    case FakeCall::CloseFile:
      return {Reason::CloseFailed};
    default:
      return {};
  }
}

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, EveryFaultedCallKeepsTheStatusPromise) {
  const FaultCase& c = GetParam();
  const FillOutcome expected = ExpectedFill(c.content, c.value);

  FakePlatform clean;
  Prepare(clean, c);
  FillResult clean_result;
  const ExitStatus clean_status = FillTemplateFile(clean, &clean_result);
  ASSERT_EQ(clean_status, expected.refused ? ExitStatus::Refused : ExitStatus::Filled);
  ASSERT_EQ(clean.Content(), expected.refused ? expected.after_open : expected.filled);
  const auto calls = static_cast<std::int64_t>(clean.log.size());

  int runs = 0;
  for (FakeMode mode : {FakeMode::Fail, FakeMode::Short, FakeMode::Zero}) {
    for (std::int64_t nth = 1; nth <= calls; ++nth) {
      FakePlatform os;
      Prepare(os, c, nth, mode);
      const ExitStatus status = FillTemplateFile(os);
      ++runs;
      const std::string where = std::string(c.name) + ", call " + std::to_string(nth) + " (" +
                                FakeCallName(clean.log[static_cast<std::size_t>(nth - 1)].call) +
                                "), mode " + std::to_string(static_cast<int>(mode));
      switch (status) {
        case ExitStatus::Refused:
          EXPECT_TRUE(os.Content() == expected.after_open || os.Content() == c.content) << where;
          EXPECT_FALSE(WriteBegan(os)) << where;
          break;
        case ExitStatus::Filled:
          EXPECT_FALSE(expected.refused) << where;
          EXPECT_EQ(os.Content(), expected.filled) << where;
          break;
        case ExitStatus::WriteFailed:
          EXPECT_TRUE(WriteBegan(os)) << where;
          break;
        default:
          ADD_FAILURE() << where << ": status " << static_cast<int>(status);
      }
      EXPECT_EQ(os.open_handles(), 0) << where;
      EXPECT_FALSE(os.LockHeld()) << where;
      EXPECT_EQ(os.live_allocations(), 0) << where;

      // The same fault with a report asked for.
      FakePlatform reported;
      Prepare(reported, c, nth, mode);
      FillResult result;
      EXPECT_EQ(FillTemplateFile(reported, &result), status) << where;
      EXPECT_EQ(reported.Content(), os.Content()) << where;
      EXPECT_TRUE(ReasonMayEndWith(result.reason, status))
          << where << ": " << ReasonName(result.reason);
      const FakeCall hit = clean.log[static_cast<std::size_t>(nth - 1)].call;
      const std::vector<Reason> steps = StepsOf(hit);
      const bool named = result.reason == clean_result.reason ||
                         std::find(steps.begin(), steps.end(), result.reason) != steps.end();
      EXPECT_TRUE(named) << where << ": reason " << ReasonName(result.reason);
      EXPECT_EQ(reported.live_allocations(), 0) << where;
    }
  }
  RecordProperty("faulted_runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Fill, FaultInjection, ::testing::ValuesIn(kFaultCases), ByName());

}  // namespace
