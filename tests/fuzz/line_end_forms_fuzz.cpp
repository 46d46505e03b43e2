// Every line-end form that the build has and the processor runs, against
// the portable one on the same bytes. Input: the noted byte (CR, LF and 1A,
// which the compaction itself takes, note `%` instead), how far the output
// starts below the input, the staging room (two bytes, low first: 1 to
// 8192), a byte whose low two bits repeat the body 1 to 4 times, then the
// body.
//
// Properties, for each form: the compaction, run over the whole body as the
// read runs it (on past each 1A, at a growing distance), stops at the same
// place, stores the same bytes, counts the same LFs, finds the same zero
// byte, and notes every noted byte within its row's reach of where the
// portable form notes them; the staging, in passes of the room as the
// writing pass stages, takes the same source bytes and stages the same
// bytes, never past the room's slack. The portable form itself follows the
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
  std::uint8_t noted = '%';
  std::size_t distance = 0;
  std::size_t room = 1;
  std::vector<std::uint8_t> body;
};

FormsPlan TakePlan(FuzzInput& input) {
  FormsPlan plan;
  const std::uint8_t noted = input.Byte();
  if (noted != kCarriageReturn && noted != kLineFeed && noted != kEndMark) plan.noted = noted;
  plan.distance = input.Byte();
  plan.room = 1 + input.Unit() % 8192u;
  const int repeats = 1 + (input.Byte() & 3);
  const std::vector<std::uint8_t> body = input.Rest();
  for (int i = 0; i < repeats; ++i) plan.body.insert(plan.body.end(), body.begin(), body.end());
  return plan;
}

// One compaction call: where it stopped and what it found, as offsets into
// its block (-1 for notes not made).
struct CompactionCall {
  std::ptrdiff_t stop = 0;
  std::ptrdiff_t out = 0;
  std::int64_t line_feeds = 0;
  bool zero_byte = false;
  std::ptrdiff_t noted_from = -1;
  std::ptrdiff_t noted_to = -1;
};

struct Compaction {
  std::vector<CompactionCall> calls;
  std::string stored;  // every call's bytes, in turn
};

// The body at `distance` bytes into a block, compacted down to the block's
// start as the read compacts it: a 1A stops a call, and the next begins
// past it, its output where the last one's ended; a final CR ends it all.
Compaction Compact(const LineEndForm& form, const FormsPlan& plan) {
  std::vector<std::uint8_t> block(plan.distance + plan.body.size());
  std::copy(plan.body.begin(), plan.body.end(),
            block.begin() + static_cast<std::ptrdiff_t>(plan.distance));
  std::uint8_t* const base = block.data();
  const std::uint8_t* in = base + plan.distance;
  const std::uint8_t* const end = base + block.size();
  std::uint8_t* out = base;
  Compaction compaction;
  for (;;) {
    const CompactedRun run = form.compact(in, end, out, plan.noted);
    FUZZ_CHECK(run.stop >= in && run.stop <= end && run.out >= out && run.out <= run.stop);
    compaction.stored.append(reinterpret_cast<const char*>(out),
                             static_cast<std::size_t>(run.out - out));
    CompactionCall call{run.stop - base, run.out - base, run.line_feeds, run.zero_byte, -1, -1};
    FUZZ_CHECK((run.noted_from == nullptr) == (run.noted_to == nullptr));
    if (run.noted_from != nullptr) {
      call.noted_from = run.noted_from - base;
      call.noted_to = run.noted_to - base;
    }
    compaction.calls.push_back(call);
    if (run.stop == end || *run.stop != kEndMark) return compaction;
    in = run.stop + 1;
    out = run.out;
  }
}

// The form's notes hold the portable form's and lie within the form's
// reach of them, never past the bytes stored.
void CheckNotes(const CompactionCall& call, const CompactionCall& portable, std::ptrdiff_t reach) {
  FUZZ_CHECK((call.noted_from < 0) == (portable.noted_from < 0));
  if (portable.noted_from < 0) return;
  FUZZ_CHECK(call.noted_from <= portable.noted_from);
  FUZZ_CHECK(call.noted_from >= portable.noted_from - reach);
  FUZZ_CHECK(call.noted_to >= portable.noted_to);
  FUZZ_CHECK(call.noted_to <= portable.noted_to + reach);
  FUZZ_CHECK(call.noted_to <= call.out);
}

// The portable form as the model has it: the bytes before the final CR, if
// any, read as text, with its CR LF pairs taken and its 1As passed over.
void CheckPortableAgainstModel(const Compaction& portable, const FormsPlan& plan) {
  std::string body(plan.body.begin(), plan.body.end());
  if (!body.empty() && body.back() == kModelCarriageReturn) body.pop_back();
  std::string expected;
  for (std::size_t from = 0;;) {
    const std::size_t mark = body.find(kModelEndMark, from);
    expected += ModelRead(body.substr(from, mark - from));
    if (mark == std::string::npos) break;
    from = mark + 1;
  }
  FUZZ_CHECK(portable.stored == expected);
  std::int64_t line_feeds = 0;
  for (const CompactionCall& call : portable.calls) line_feeds += call.line_feeds;
  FUZZ_CHECK(line_feeds == std::count(expected.begin(), expected.end(), kModelLineFeed));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const FormsPlan plan = TakePlan(input);
  const LineEndForm& portable_form = LineEndForms().back();
  FUZZ_CHECK(portable_form.compact == CompactLineEndsPortable);

  const Compaction portable = Compact(portable_form, plan);
  CheckPortableAgainstModel(portable, plan);
  const Staging portable_staging = Stage(portable_form, plan);
  FUZZ_CHECK(portable_staging.staged ==
             ModelWrite(std::string(plan.body.begin(), plan.body.end())));

  for (const LineEndForm& form : LineEndForms()) {
    if (&form == &portable_form || !LineEndFormRuns(form)) continue;
    const Compaction compaction = Compact(form, plan);
    FUZZ_CHECK(compaction.calls.size() == portable.calls.size());
    for (std::size_t i = 0; i < portable.calls.size(); ++i) {
      const CompactionCall& call = compaction.calls[i];
      const CompactionCall& expected = portable.calls[i];
      FUZZ_CHECK(call.stop == expected.stop);
      FUZZ_CHECK(call.out == expected.out);
      FUZZ_CHECK(call.line_feeds == expected.line_feeds);
      FUZZ_CHECK(call.zero_byte == expected.zero_byte);
      CheckNotes(call, expected, form.noted_reach);
    }
    FUZZ_CHECK(compaction.stored == portable.stored);

    const Staging staging = Stage(form, plan);
    FUZZ_CHECK(staging.taken == portable_staging.taken);
    FUZZ_CHECK(staging.staged == portable_staging.staged);
  }
  return 0;
}
