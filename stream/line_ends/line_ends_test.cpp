// The table of the line-end loops' forms, and the forms agree: every lane
// form in the table against the portable one, and the portable one with the
// byte rule, on random blocks and on blocks of mixed line ends at every
// distance between the output and its source.
#include "stream/line_ends/forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/random_text.h"
#include "tests/support/text_model.h"

// A form as the tests' failures name it.
void PrintTo(const LineEndForm& form, std::ostream* out) { *out << form.name; }

namespace {

// The `%` notes of a compaction that stored `stored` at `base`: every `%`
// lies within them and they lie within `slack` bytes of the `%` bytes; no
// `%`, no notes.
::testing::AssertionResult PercentsNoted(const CompactedRun& run, const std::uint8_t* base,
                                         const std::string& stored, std::ptrdiff_t slack) {
  const std::size_t first = stored.find('%');
  if (first == std::string::npos) {
    if (run.percent_from == nullptr && run.percent_to == nullptr)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no `%` stored, yet notes were made";
  }
  if (run.percent_from == nullptr || run.percent_to == nullptr) {
    return ::testing::AssertionFailure() << "`%` stored at " << first << " but not noted";
  }
  const std::ptrdiff_t from = run.percent_from - base;
  const std::ptrdiff_t to = run.percent_to - base;
  const auto last = static_cast<std::ptrdiff_t>(stored.rfind('%'));
  const auto first_at = static_cast<std::ptrdiff_t>(first);
  if (from > first_at || from < first_at - slack || to <= last || to > last + 1 + slack ||
      to > static_cast<std::ptrdiff_t>(stored.size())) {
    return ::testing::AssertionFailure()
           << "noted [" << from << ", " << to << ") for `%` from " << first << " to " << last
           << " of " << stored.size() << " bytes, slack " << slack;
  }
  return ::testing::AssertionSuccess();
}

// The lane forms built that this processor runs, each to be held to the
// portable loops: every row of the table but the portable one.
std::vector<LineEndForm> LaneForms() {
  std::vector<LineEndForm> forms;
  for (const LineEndForm& form : LineEndForms()) {
    if (form.compact == CompactLineEndsPortable) continue;
    if (form.cpu_runs()) {
      forms.push_back(form);
    } else {
      std::printf("note: this processor does not run the %s forms built; they are not compared\n",
                  form.name);
    }
  }
  return forms;
}

// The lane forms, the portable one and the plain names ("in use"), which run
// the form in use and may reach as far as any form.
std::vector<LineEndForm> EveryForm() {
  std::vector<LineEndForm> forms = LaneForms();
  forms.push_back(LineEndForms().back());
  forms.push_back({"in use", [] { return true; }, CompactLineEnds, StageLineEnds, 64});
  return forms;
}

// Each test below runs once for each form, named after it.
class LaneFormTest : public testing::TestWithParam<LineEndForm> {};
class EveryFormTest : public testing::TestWithParam<LineEndForm> {};
std::string FormName(const testing::TestParamInfo<LineEndForm>& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}
INSTANTIATE_TEST_SUITE_P(Forms, LaneFormTest, testing::ValuesIn(LaneForms()), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, EveryFormTest, testing::ValuesIn(EveryForm()), FormName);
// A build with the portable loops alone has no lane form to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LaneFormTest);

// A comparison of a form with itself proves nothing: say so loudly.
TEST(LineEndFormsTest, TheBuildHasALaneFormToCompare) {
  if (LaneForms().empty()) {
    GTEST_SKIP() << "this build has no lane form (FT_LINE_END_LANES=" FT_LINE_END_LANES_NAME
                    "): the plain names run the portable loops, nothing to compare them with";
  }
}

TEST(LineEndFormsTest, TheTableListsTheBuildsFormsFastestFirstThenThePortableOne) {
  std::vector<std::string> names;
  for (const LineEndForm& form : LineEndForms()) names.emplace_back(form.name);
  // FT_LINE_END_LANES names the lane forms slowest first.
  std::vector<std::string> expected;
  const std::string lanes = FT_LINE_END_LANES_NAME;
  for (std::size_t from = 0; lanes != "portable" && from <= lanes.size();) {
    const std::size_t plus = std::min(lanes.find('+', from), lanes.size());
    expected.insert(expected.begin(), lanes.substr(from, plus - from));
    from = plus + 1;
  }
  expected.emplace_back("portable");
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(LineEndForms().back().cpu_runs());
}

TEST(LineEndFormsTest, PlainNamesRunTheFastestFormThatRunsHere) {
  const LineEndForm* fastest = nullptr;
  for (const LineEndForm& form : LineEndForms()) {
    if (fastest == nullptr && form.cpu_runs()) fastest = &form;
  }
  ASSERT_NE(fastest, nullptr);
  EXPECT_STREQ(LineEndFormInUse().name, fastest->name);
}

// Forcing a form makes the plain names run it; a name the build does not
// have, or that the processor does not run, changes nothing.
TEST(LineEndFormsTest, AFormCanBeForcedByName) {
  const std::string before = LineEndFormInUse().name;
  for (const LineEndForm& form : LineEndForms()) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(ForceLineEndForm(form.name), form.cpu_runs());
    if (form.cpu_runs()) {
      EXPECT_STREQ(LineEndFormInUse().name, form.name);
      const std::string text = "a\r\nb\n";
      std::string buffer = text;
      auto* data = reinterpret_cast<std::uint8_t*>(buffer.data());
      const CompactedRun run = CompactLineEnds(data, data + buffer.size(), data);
      EXPECT_EQ(std::string(buffer.data(), reinterpret_cast<char*>(run.out)), "a\nb\n");
    }
  }
  ASSERT_TRUE(ForceLineEndForm("portable"));
  for (const char* name : {"", "avx", "SSE2", "portable ", "neon", "avx512x"}) {
    EXPECT_FALSE(ForceLineEndForm(name)) << name;
    EXPECT_STREQ(LineEndFormInUse().name, "portable");
  }
  ASSERT_TRUE(ForceLineEndForm(before));
}

// Blocks of plain bytes with CR, LF, 1A, zero and `%` bytes sprinkled at a
// random density, long enough for several lanes between them in some rounds.
std::vector<std::uint8_t> RandomBlock(std::mt19937& random, std::size_t size) {
  ByteMix mix;
  mix.line_ends = std::uniform_int_distribution<int>(0, 320)(random);
  mix.zeros = mix.line_ends / 4;
  mix.percents = std::uniform_int_distribution<int>(0, 5)(random);
  mix.end_marks = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 10 : 0;
  const std::string text = RandomText(random, size, mix);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The read rule up to where a compaction stops: CR LF gives LF, other bytes
// pass; a 1A, or a CR as the last byte, ends it.
std::string ReferenceCompaction(const std::vector<std::uint8_t>& block, std::size_t stop) {
  std::string stored;
  for (std::size_t at = 0; at < stop; ++at) {
    if (block[at] == kCarriageReturn && block[at + 1] == kLineFeed) continue;  // the LF follows
    stored += static_cast<char>(block[at]);
  }
  return stored;
}

TEST_P(LaneFormTest, CompactionsAgreeAtEveryDistance) {
  {
    const LineEndForm& form = GetParam();
    SCOPED_TRACE(form.name);
    std::mt19937 random(20261213);
    for (int round = 0; round < 400; ++round) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
      const std::vector<std::uint8_t> block = RandomBlock(random, size);
      // The output starts below the input, as the next request's does after
      // a CR LF was read; every distance from 0 to beyond a lane.
      for (std::size_t distance : {0, 1, 7, 15, 16, 17, 31, 32, 33, 40, 64, 65, 100}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", distance " << distance);
        std::vector<std::uint8_t> fast(distance + size);
        std::copy(block.begin(), block.end(), fast.begin() + static_cast<std::ptrdiff_t>(distance));
        std::vector<std::uint8_t> slow = fast;
        const std::uint8_t* fast_in = fast.data() + distance;
        const std::uint8_t* slow_in = slow.data() + distance;
        const CompactedRun a = form.compact(fast_in, fast_in + size, fast.data());
        const CompactedRun b = CompactLineEndsPortable(slow_in, slow_in + size, slow.data());
        ASSERT_EQ(a.stop - fast_in, b.stop - slow_in);
        ASSERT_EQ(a.out - fast.data(), b.out - slow.data());
        ASSERT_EQ(a.line_feeds, b.line_feeds);
        ASSERT_EQ(a.zero_byte, b.zero_byte);
        const auto stored = static_cast<std::size_t>(b.out - slow.data());
        ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(stored),
                               slow.begin()));

        const auto stop = static_cast<std::size_t>(b.stop - slow_in);
        const std::string expected = ReferenceCompaction(block, stop);
        ASSERT_EQ(std::string(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(stored)),
                  expected);
        ASSERT_EQ(b.line_feeds, std::count(expected.begin(), expected.end(), '\n'));
        ASSERT_EQ(b.zero_byte, expected.find('\0') != std::string::npos);
        ASSERT_TRUE(PercentsNoted(b, slow.data(), expected, 0));
        ASSERT_TRUE(PercentsNoted(a, fast.data(), expected, form.percent_reach));
        ASSERT_TRUE(stop == size || block[stop] == kEndMark ||
                    (stop + 1 == size && block[stop] == kCarriageReturn));
        ASSERT_EQ(
            std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(stop), kEndMark),
            block.begin() + static_cast<std::ptrdiff_t>(stop));
      }
    }
  }
}

// Stages the source into `room` bytes with the form and with the portable
// loop: both take the same source bytes and stage the same bytes, those of
// the byte rule.
void ExpectStagedAlike(const LineEndForm& form, const std::uint8_t* begin, const std::uint8_t* end,
                       std::size_t room) {
  std::vector<std::uint8_t> fast(room + kStagingSlack, 0xEE);
  std::vector<std::uint8_t> slow(room + 1,
                                 0xEE);  // the portable loop may stage one byte past the room
  const StagedRun a = form.stage(begin, end, fast.data(), fast.data() + room);
  const StagedRun b = StageLineEndsPortable(begin, end, slow.data(), slow.data() + room);
  ASSERT_EQ(a.in - begin, b.in - begin);
  ASSERT_EQ(a.out - fast.data(), b.out - slow.data());
  const auto staged = static_cast<std::size_t>(b.out - slow.data());
  ASSERT_TRUE(
      std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(staged), slow.begin()));
  std::string expected;
  for (const std::uint8_t* at = begin; at != b.in; ++at) {
    expected += *at == kLineFeed ? std::string("\r\n") : std::string(1, static_cast<char>(*at));
  }
  ASSERT_EQ(std::string(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(staged)),
            expected);
}

TEST_P(LaneFormTest, StagedRunsAgreeForEverySourceAndRoom) {
  {
    const LineEndForm& form = GetParam();
    SCOPED_TRACE(form.name);
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
      const std::vector<std::uint8_t> source = RandomBlock(random, size);
      const std::size_t room = std::uniform_int_distribution<std::size_t>(1, 400)(random);
      SCOPED_TRACE(testing::Message() << "round " << round << ", room " << room);
      ExpectStagedAlike(form, source.data(), source.data() + size, room);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

namespace {

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string Lines(int count, const std::string& line_end, int cr_lf_every = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "key" + std::to_string(i) + " = a value of some length";
    text += cr_lf_every != 0 && i % cr_lf_every == 0 ? std::string("\r\n") : line_end;
  }
  return text;
}

struct MixedCase {
  const char* name;
  std::string block;
};

// Line ends as files mix them, and the bytes that stop or mark a compaction
// where a lane meets them: at its edges, after the first pair, at the end.
const std::vector<MixedCase>& MixedCases() {
  static const std::vector<MixedCase> cases = {
      {"LfLinesUnderOneCrLf", "# head\r\n" + Lines(12, "\n")},
      {"CrLfEveryThirdLine", Lines(14, "\n", 3)},
      {"CrLfLines", Lines(12, "\r\n")},
      {"LoneCrsAmongLfLines", "top\r\n" + Repeat("a lone CR\rthen more text\n", 8)},
      {"CrCrLf", Repeat("old line end\r\r\n", 9)},
      {"PairsOnly", Repeat("\r\n", 40)},
      // More pairs to a block than a pair at a time is worth.
      {"BlankLines", Repeat("\r\n", 300)},
      {"ShortLinesOfMixedEnds", Repeat("ab\r\nc\n\r\r\n", 60)},
      {"PairAcrossEveryLaneEdge",
       Repeat("fifteen bytes.\r\n", 6) + Repeat("sixteen bytes..\r\n", 6)},
      // Lines of 65 bytes put a pair's CR at every place of a 64-byte block.
      {"PairAtEveryPlaceOfABlock", Repeat(std::string(63, 'b') + "\r\n", 66)},
      {"EndMarkAfterMixedLines", "x\r\n" + Lines(6, "\n") + "\x1a" + "after the mark\r\n"},
      {"EndMarkInFirstLane", "ab\r\ncd\x1a" + Lines(4, "\r\n")},
      {"ZeroByteAfterFirstPair",
       "top\r\n" + Lines(3, "\n") + std::string(1, '\0') + Lines(3, "\n")},
      {"FinalCr", "top\r\n" + Lines(5, "\n") + "last\r"},
      {"FinalCrLf", Lines(5, "\n", 2) + "\r\n"},
      {"ShortBlock", "a\r\nb\n"},
      {"Empty", ""},
  };
  return cases;
}

// Where the byte rule has a compaction stop: at the first 1A, or at a CR
// that is the last byte.
std::size_t RuleStop(const std::string& block) {
  const std::size_t mark = block.find(kModelEndMark);
  if (mark != std::string::npos) return mark;
  if (!block.empty() && block.back() == kModelCarriageReturn) return block.size() - 1;
  return block.size();
}

TEST_P(EveryFormTest, MixedLineEndsCompactAtEveryDistanceByTheByteRule) {
  const std::vector<LineEndForm> forms = {GetParam()};
  for (const MixedCase& mixed : MixedCases()) {
    const std::string& block = mixed.block;
    // What the read delivers, less a final CR, which the caller resolves.
    std::string expected = ModelRead(block);
    const std::size_t stop = RuleStop(block);
    if (stop != block.size() && block[stop] == kModelCarriageReturn) expected.pop_back();
    for (const LineEndForm& form : forms) {
      for (std::size_t distance = 0; distance <= 40; ++distance) {
        SCOPED_TRACE(testing::Message()
                     << mixed.name << ", " << form.name << ", distance " << distance);
        std::vector<std::uint8_t> buffer(distance + block.size(), 0xEE);
        std::copy(block.begin(), block.end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(distance));
        const std::uint8_t* in = buffer.data() + distance;
        const CompactedRun run = form.compact(in, in + block.size(), buffer.data());
        ASSERT_EQ(static_cast<std::size_t>(run.stop - in), stop);
        const std::string stored(buffer.data(), run.out);
        ASSERT_EQ(stored, expected);
        ASSERT_EQ(run.line_feeds, std::count(stored.begin(), stored.end(), '\n'));
        ASSERT_EQ(run.zero_byte, stored.find('\0') != std::string::npos);
        ASSERT_TRUE(PercentsNoted(run, buffer.data(), stored, form.percent_reach));
      }
    }
  }
}

// `%` bytes at every place of a block of CR LF lines: alone, in pairs that
// share a lane or span several, beside a pair, before a 1A (where the
// compaction stops) and after it (never noted).
TEST_P(EveryFormTest, PercentsAreNotedWhereverTheyLie) {
  const std::vector<LineEndForm> forms = {GetParam()};
  const std::string lines = Lines(5, "\r\n") + "tail";
  struct Placing {
    const char* name;
    std::vector<std::size_t> offsets;  // from the `%` at `at`
    bool end_mark_after;               // a 1A two bytes after the last `%`
  };
  const std::vector<Placing> placings = {
      {"OnePercent", {0}, false},        {"TwoAdjacent", {0, 1}, false},
      {"TwoALaneApart", {0, 16}, false}, {"TwoTwoLanesApart", {0, 33}, false},
      {"PercentThenEndMark", {0}, true},
  };
  for (const Placing& placing : placings) {
    for (std::size_t at = 0; at + placing.offsets.back() < lines.size(); ++at) {
      std::string block = lines;
      for (std::size_t offset : placing.offsets) block[at + offset] = '%';
      if (placing.end_mark_after) {
        const std::size_t mark = at + placing.offsets.back() + 2;
        if (mark >= block.size()) continue;
        block[mark] = kModelEndMark;
        block += "%after";
      }
      std::string expected = ModelRead(block);
      const std::size_t stop = RuleStop(block);
      if (stop != block.size() && block[stop] == kModelCarriageReturn) expected.pop_back();
      for (const LineEndForm& form : forms) {
        for (std::size_t distance : {0, 1, 17, 40}) {
          SCOPED_TRACE(testing::Message() << placing.name << " at " << at << ", " << form.name
                                          << ", distance " << distance);
          std::vector<std::uint8_t> buffer(distance + block.size(), 0xEE);
          std::copy(block.begin(), block.end(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(distance));
          const std::uint8_t* in = buffer.data() + distance;
          const CompactedRun run = form.compact(in, in + block.size(), buffer.data());
          const std::string stored(buffer.data(), run.out);
          ASSERT_EQ(stored, expected);
          ASSERT_TRUE(PercentsNoted(run, buffer.data(), stored, form.percent_reach));
        }
      }
    }
  }
}

// Sources with more LFs to a block than an LF at a time is worth, staged
// into rooms that run out inside a block and that take the source whole.
TEST_P(LaneFormTest, DenseLineFeedsStageAsThePortableLoopStagesThem) {
  const std::string sources[] = {std::string(300, '\n'), Repeat("a\n", 150),
                                 Repeat("ab\nc\n\n\r", 45)};
  {
    const LineEndForm& form = GetParam();
    for (const std::string& text : sources) {
      for (const std::size_t room : {std::size_t{200}, std::size_t{333}, std::size_t{700}}) {
        SCOPED_TRACE(testing::Message()
                     << form.name << ", " << text.size() << " bytes, room " << room);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
        ExpectStagedAlike(form, begin, begin + text.size(), room);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
