// Whole fills over the scripted platform, with arbitrary file content and
// value and at most one injected platform failure. Input: the failure's mode
// (none, fail, short, write nothing), the kind of call it hits (or any call),
// its call number, the byte count of a short transfer (255: half the
// request), a repeat count for the file body (its bit 2: the value written
// as UTF-8; bit 3: the file read as UTF-16, the body's bytes repeated after
// a byte order mark: FF FE with bit 4, FE FF with bit 5, none with neither),
// the value's length in units and its units, then the file body.
//
// Properties, the exit statuses' promise: the status is 0, 1 or 2; 1 leaves
// the file as the open left it and writes nothing; 0 leaves exactly the
// filled template; 2 comes only from a failure injected into the rewrite;
// without an injected failure the status is the one the content calls for;
// every block and handle is given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/fill_template_file.h"
#include "tests/fake_platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/expected_fill.h"
#include "tests/support/utf16_model.h"

namespace {

// Fills whose output passes this size are skipped: the fake holds the file
// in memory, and a wide field could ask for 2 GiB.
constexpr std::int64_t kLargestOutput = std::int64_t{1} << 20;

constexpr int kModeCount = 4;  // none, then FakeMode::Fail, Short, Zero
constexpr int kCallKindCount = static_cast<int>(FakeCall::Any) + 1;

struct FillCase {
  bool inject = false;
  FakeRule rule;
  std::string content;
  std::u16string value;
  WideEncoding encoding = WideEncoding::Latin1;
};

FillCase TakeCase(FuzzInput& input) {
  FillCase fill;
  const int mode = input.Byte() % kModeCount;
  fill.inject = mode != 0;
  fill.rule.mode = mode == 1 ? FakeMode::Fail : mode == 2 ? FakeMode::Short : FakeMode::Zero;
  fill.rule.call = static_cast<FakeCall>(input.Byte() % kCallKindCount);
  fill.rule.nth = 1 + input.Unit() % 512;
  const std::uint8_t amount = input.Byte();
  fill.rule.amount = amount == 255 ? -1 : amount;
  fill.rule.times = 1;
  const std::uint8_t repeat_byte = input.Byte();
  const int repeats = 1 + (repeat_byte & 3);
  if ((repeat_byte & 4) != 0) fill.encoding = WideEncoding::Utf8;
  if ((repeat_byte & 8) != 0) fill.encoding = WideEncoding::Utf16;
  if ((repeat_byte & 16) != 0) fill.content = "\xFF\xFE";
  if ((repeat_byte & 32) != 0) fill.content = "\xFE\xFF";

  const std::size_t units = std::min<std::size_t>(input.Unit(), input.Left() / 2);
  for (std::size_t i = 0; i < units; ++i) fill.value.push_back(static_cast<char16_t>(input.Unit()));
  const std::vector<std::uint8_t> body = input.Rest();
  for (int i = 0; i < repeats; ++i) fill.content.append(body.begin(), body.end());
  return fill;
}

std::ptrdiff_t IndexOfInjected(const FakePlatform& fake) {
  const auto hit = std::find_if(fake.log.begin(), fake.log.end(),
                                [](const FakeCallRecord& r) { return r.injected; });
  return hit == fake.log.end() ? -1 : hit - fake.log.begin();
}

bool IsMove(const FakeCallRecord& r, std::int64_t distance, MoveMethod method) {
  return r.call == FakeCall::SetPointer && r.a == distance &&
         r.b == static_cast<std::int64_t>(method);
}

// The run's own move to the end comes right after the open; a failure logged
// before it hit the open, which may have failed before or after removing a
// final 1A.
bool InjectedIntoOpen(const FakePlatform& fake, std::ptrdiff_t injected) {
  const auto move_to_end =
      std::find_if(fake.log.begin(), fake.log.end(),
                   [](const FakeCallRecord& r) { return IsMove(r, 0, MoveMethod::End); });
  return injected >= 0 && injected < move_to_end - fake.log.begin();
}

// The rewrite begins after the last move to the start; from there on the
// writes, the cut's moves and end setting, and the close can fail it.
bool InjectedIntoRewrite(const FakePlatform& fake, std::ptrdiff_t injected) {
  if (injected < 0) return false;
  const auto move_to_start =
      std::find_if(fake.log.rbegin(), fake.log.rend(),
                   [](const FakeCallRecord& r) { return IsMove(r, 0, MoveMethod::Begin); });
  if (move_to_start == fake.log.rend()) return false;
  const std::ptrdiff_t rewrite = fake.log.rend() - move_to_start - 1;
  switch (fake.log[static_cast<std::size_t>(injected)].call) {
    case FakeCall::WriteBytes:
    case FakeCall::WriteGathered:
    case FakeCall::SetPointer64:
    case FakeCall::SetEnd:
    case FakeCall::CloseFile:
      return injected > rewrite;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const FillCase fill = TakeCase(input);
  const FillOutcome expected =
      fill.encoding == WideEncoding::Utf16
          ? ExpectedUtf16Fill(fill.content, fill.value, kLargestOutput)
          : ExpectedFill(fill.content, fill.value, kLargestOutput, fill.encoding);
  if (!expected.refused && expected.output_size > kLargestOutput) return 0;

  FakePlatform fake;
  fake.SetContent(fill.content);
  fake.argument_value = fill.value;
  if (fill.encoding == WideEncoding::Utf8)
    fake.settings[kEncodingSetting] = {'u', 't', 'f', '-', '8'};
  if (fill.encoding == WideEncoding::Utf16)
    fake.settings[kEncodingSetting] = {'u', 't', 'f', '-', '1', '6'};
  if (fill.inject) fake.Script(fill.rule);

  const int status = static_cast<int>(FillTemplateFile(fake));
  const std::ptrdiff_t injected = IndexOfInjected(fake);

  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  FUZZ_CHECK(fake.live_allocations() == 0);
  FUZZ_CHECK(fake.open_handles() == 0);
  if (injected < 0) FUZZ_CHECK(status == (expected.refused ? 1 : 0));

  switch (status) {
    case 0:
      FUZZ_CHECK(!expected.refused);
      FUZZ_CHECK(fake.Content() == expected.filled);
      break;
    case 1:
      FUZZ_CHECK(fake.Writes().empty());
      FUZZ_CHECK(fake.Content() == expected.after_open ||
                 (InjectedIntoOpen(fake, injected) && fake.Content() == fill.content));
      break;
    default:
      FUZZ_CHECK(InjectedIntoRewrite(fake, injected));
      break;
  }
  return 0;
}
