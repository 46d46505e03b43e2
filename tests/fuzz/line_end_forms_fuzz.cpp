// Every line-end form that the build has and the processor runs, against
// the portable one on the same bytes. Input: the byte before the body in
// the file, the staging room (two bytes, low first: 1 to 8192), a byte whose
// low two bits repeat the body 1 to 4 times, then the body.
//
// Properties, for each form: the look at the body as its bytes lie finds
// the same lone and paired LFs, `%`, 1A and zero byte as the portable form,
// which follows the byte rule; the staging, in passes of the room as the
// writer stages, takes the same source bytes and stages the same bytes,
// never past the room's slack, and the portable form's staging follows the
// model of text mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/line_ends/forms.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/text_model.h"

namespace {

struct FormsPlan {
  std::uint8_t before = 0;
  std::size_t room = 1;
  std::vector<std::uint8_t> body;
};

FormsPlan TakePlan(FuzzInput& input) {
  FormsPlan plan;
  plan.before = input.Byte();
  plan.room = 1 + input.Unit() % 8192u;
  const int repeats = 1 + (input.Byte() & 3);
  const std::vector<std::uint8_t> body = input.Rest();
  for (int i = 0; i < repeats; ++i) plan.body.insert(plan.body.end(), body.begin(), body.end());
  return plan;
}

// What staging the body in passes of the room gives: each pass's bytes, and
// the source bytes it took.
struct Staging {
  std::vector<std::ptrdiff_t> taken;
  std::string staged;
};

Staging Stage(const LineEndForm& form, const FormsPlan& plan) {
  Staging staging;
  // Nothing may land in the slack, so the pass's area ends with it: a store
  // past it is an overflow that the sanitizers catch.
  std::vector<std::uint8_t> area(plan.room + kStagingSlack);
  const std::uint8_t* in = plan.body.data();
  const std::uint8_t* const end = in + plan.body.size();
  while (in != end) {
    const StagedRun run = form.stage(in, end, area.data(), area.data() + plan.room);
    FUZZ_CHECK(run.in > in && run.in <= end);
    FUZZ_CHECK(run.out > area.data() && run.out <= area.data() + plan.room + 1);
    staging.taken.push_back(run.in - in);
    staging.staged.append(reinterpret_cast<const char*>(area.data()),
                          static_cast<std::size_t>(run.out - area.data()));
    in = run.in;
  }
  return staging;
}

ScannedRun Scan(const LineEndForm& form, const FormsPlan& plan) {
  return form.scan(plan.body.data(), plan.body.data() + plan.body.size(), plan.before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const FormsPlan plan = TakePlan(input);
  const LineEndForm& portable_form = LineEndForms().back();
  FUZZ_CHECK(portable_form.stage == StageLineEndsPortable);

  const std::string body(plan.body.begin(), plan.body.end());
  const ScannedRun portable = Scan(portable_form, plan);
  const ModelScanned model = ModelScan(body, static_cast<char>(plan.before), '%');
  FUZZ_CHECK(portable.lone_line_feeds == model.lone_line_feeds);
  FUZZ_CHECK(portable.paired_line_feeds == model.paired_line_feeds);
  FUZZ_CHECK(portable.percent == model.noted);
  FUZZ_CHECK(portable.end_mark == model.end_mark);
  FUZZ_CHECK(portable.zero_byte == model.zero_byte);
  const Staging portable_staging = Stage(portable_form, plan);
  FUZZ_CHECK(portable_staging.staged == ModelWrite(body));

  for (const LineEndForm& form : LineEndForms()) {
    if (&form == &portable_form || !LineEndFormRuns(form)) continue;
    const ScannedRun scan = Scan(form, plan);
    FUZZ_CHECK(scan.lone_line_feeds == portable.lone_line_feeds);
    FUZZ_CHECK(scan.paired_line_feeds == portable.paired_line_feeds);
    FUZZ_CHECK(scan.percent == portable.percent);
    FUZZ_CHECK(scan.end_mark == portable.end_mark);
    FUZZ_CHECK(scan.zero_byte == portable.zero_byte);

    const Staging staging = Stage(form, plan);
    FUZZ_CHECK(staging.taken == portable_staging.taken);
    FUZZ_CHECK(staging.staged == portable_staging.staged);
  }
  return 0;
}
