// The table of the line-end loops' forms, and the forms agree: every lane
// form's staging and look against the portable one's, and the portable
// one with the byte rule, on random blocks and on blocks of mixed line ends.
#include "stream/line_ends/forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/random_text.h"
#include "tests/support/scan_texts.h"
#include "tests/support/text_model.h"
#include "tests/support/sample_text.h"

// A form as the tests' failures name it.
void PrintTo(const LineEndForm& form, std::ostream* out) { *out << form.name; }

namespace {

// The lane forms built that this processor runs, each to be held to the
// portable loops: every row of the table but the portable one.
std::vector<LineEndForm> LaneForms() {
  std::vector<LineEndForm> forms;
  for (const LineEndForm& form : LineEndForms()) {
    if (form.stage == StageLineEndsPortable) continue;
    if (LineEndFormRuns(form)) {
      forms.push_back(form);
    } else {
      std::printf("note: this processor does not run the %s forms built; they are not compared\n",
                  form.name);
    }
  }
  return forms;
}

// The lane forms, the portable one and the plain names ("in use"), which run
// the form in use.
std::vector<LineEndForm> EveryForm() {
  std::vector<LineEndForm> forms = LaneForms();
  forms.push_back(LineEndForms().back());
  forms.push_back({"in use", [] { return true; }, StageLineEnds, ScanLineEnds});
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
  EXPECT_TRUE(LineEndFormRuns(LineEndForms().back()));
}

// Each form hands its leftovers to the next in the table, so it runs only
// where that one runs too; the portable form runs everywhere.
TEST(LineEndFormsTest, AFormRunsWhereItsInstructionsAndItsLeftoversFormRun) {
  const std::span<const LineEndForm> forms = LineEndForms();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    const bool leftovers_run = i + 1 == forms.size() || LineEndFormRuns(forms[i + 1]);
    EXPECT_EQ(LineEndFormRuns(forms[i]), forms[i].cpu_runs() && leftovers_run);
  }
  EXPECT_TRUE(LineEndFormRuns(forms.back()));
}

TEST(LineEndFormsTest, PlainNamesRunTheFastestFormThatRunsHere) {
  const LineEndForm* fastest = nullptr;
  for (const LineEndForm& form : LineEndForms()) {
    if (fastest == nullptr && LineEndFormRuns(form)) fastest = &form;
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
    EXPECT_EQ(ForceLineEndForm(form.name), LineEndFormRuns(form));
    if (LineEndFormRuns(form)) {
      EXPECT_STREQ(LineEndFormInUse().name, form.name);
      const std::string text = "a\r\nb\n";
      const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
      std::uint8_t staged[16 + kStagingSlack] = {};
      const StagedRun run = StageLineEnds(in, in + text.size(), staged, staged + 16);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(staged), reinterpret_cast<char*>(run.out)),
                "a\r\r\nb\r\n");
    }
  }
  ASSERT_TRUE(ForceLineEndForm("portable"));
  for (const char* name : {"", "avx", "SSE2", "portable ", "NEON", "sve", "avx512"}) {
    EXPECT_FALSE(ForceLineEndForm(name)) << name;
    EXPECT_STREQ(LineEndFormInUse().name, "portable");
  }
  ASSERT_TRUE(ForceLineEndForm(before));
}

// Blocks of plain bytes with CR, LF, 1A, zero and noted bytes sprinkled at a
// random density, long enough for several lanes between them in some rounds.
std::vector<std::uint8_t> RandomBlock(std::mt19937& random, std::size_t size,
                                      std::uint8_t noted = kTestNotedByte) {
  ByteMix mix;
  mix.line_ends = std::uniform_int_distribution<int>(0, 320)(random);
  mix.zeros = mix.line_ends / 4;
  mix.noted = std::uniform_int_distribution<int>(0, 5)(random);
  mix.noted_byte = noted;
  mix.end_marks = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 10 : 0;
  const std::string text = RandomText(random, size, mix);
  return std::vector<std::uint8_t>(text.begin(), text.end());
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
  ASSERT_EQ(std::string(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(staged)),
            ModelWrite(std::string(begin, b.in)));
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

struct MixedCase {
  const char* name;
  std::string block;
};

// Line ends as files mix them, and the bytes that the look must find where
// a lane meets them: at its edges, after the first pair, at the end.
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

// Files' mixes of line ends, each looked at and staged whole by the byte
// rule: the look from each of the first bytes of a lane on, the staging
// into room for all of it.
TEST_P(EveryFormTest, MixedLineEndsScanAndStageByTheByteRule) {
  const LineEndForm& form = GetParam();
  for (const MixedCase& mixed : MixedCases()) {
    const std::string& block = mixed.block;
    for (std::size_t from = 0; from <= 40 && from <= block.size(); ++from) {
      SCOPED_TRACE(testing::Message() << mixed.name << ", from byte " << from);
      const std::string bytes = block.substr(from);
      const char before = from == 0 ? 'x' : block[from - 1];
      const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
      const ScannedRun got = form.scan(in, in + bytes.size(), static_cast<std::uint8_t>(before));
      const ModelScanned want = ModelScan(bytes, before, static_cast<char>(kPercent));
      ASSERT_EQ(got.lone_line_feeds, want.lone_line_feeds);
      ASSERT_EQ(got.paired_line_feeds, want.paired_line_feeds);
      ASSERT_EQ(got.end_mark, want.end_mark);
      ASSERT_EQ(got.zero_byte, want.zero_byte);
      std::vector<std::uint8_t> staged(2 * bytes.size() + kStagingSlack, 0xEE);
      const StagedRun run =
          form.stage(in, in + bytes.size(), staged.data(), staged.data() + 2 * bytes.size());
      ASSERT_EQ(run.in, in + bytes.size());
      ASSERT_EQ(std::string(staged.data(), run.out), ModelWrite(bytes));
    }
  }
}

// The form's look at `bytes`, the byte before them being `before`, against
// the model's.
::testing::AssertionResult ScansAsTheModel(const LineEndForm& form, const std::string& bytes,
                                           char before) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return ScannedAsTheModelScans(form.scan(in, in + bytes.size(), static_cast<std::uint8_t>(before)),
                                ModelScan(bytes, before, static_cast<char>(kPercent)));
}

// The look at bytes as they lie, held to the byte rule: random text of
// every length up to a few vectors past a tally's end, from every
// alignment.
TEST_P(EveryFormTest, ScansTellLoneAndPairedLineFeedsByTheByteRule) {
  const LineEndForm& form = GetParam();
  const auto expect_scan = [&](const std::string& bytes, char before) {
    ASSERT_TRUE(ScansAsTheModel(form, bytes, before));
  };
  std::mt19937 random(29);
  const ByteMix mixes[] = {{.line_ends = 300},
                           {.line_ends = 50, .noted = 5, .noted_byte = kPercent},
                           {.line_feeds = 200}};
  for (const ByteMix& mix : mixes) {
    const std::string text = RandomText(random, 17000, mix);
    for (std::size_t offset = 0; offset < 65; offset += 3) {
      for (std::size_t size : {0, 1, 2, 15, 16, 17, 33, 63, 64, 65, 129, 4081, 16321, 16400}) {
        if (offset + size > text.size()) continue;
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
        expect_scan(text.substr(offset, size), offset == 0 ? 'x' : text[offset - 1]);
      }
    }
  }
  expect_scan("\nab", '\r');  // an LF paired with the CR before the stretch
}

// Each rare byte at the edges of the vectors of plain texts up to a whole
// stretch of the read: a vector part that held one is looked at again, to
// its last byte. Every form, the model's scan of each text taken once.
TEST(LineEndFormsTest, ScansFindEachRareByteAtTheEdgesOfTheVectors) {
  const std::vector<LineEndForm> forms = EveryForm();
  for (const std::size_t size : RareUnitTextSizes<std::string>()) {
    std::string bytes(size, 'a');
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Places short of a lane's edge too, in one text of a few vectors.
    const std::vector<std::size_t> also =
        size == 700 ? std::vector<std::size_t>{15, 16, 63, 64, 300} : std::vector<std::size_t>{};
    for (const std::size_t at : RareUnitPlaces(size, 1, also)) {
      for (const char rare : {static_cast<char>(kPercent), '\x1A', '\0'}) {
        bytes[at] = rare;
        const ModelScanned want = ModelScan(bytes, 'x', static_cast<char>(kPercent));
        for (const LineEndForm& form : forms) {
          const ScannedRun got = form.scan(in, in + size, 'x');
          EXPECT_TRUE(ScannedAsTheModelScans(got, want))
              << form.name << ", rare byte " << static_cast<int>(rare) << " at " << at << " of "
              << size;
        }
        bytes[at] = 'a';
      }
    }
  }
}

// LFs in the same lane of as many vectors in a row as a lane's byte-wide
// count holds, and of one and two more, at the start, in the middle and at
// the end of a stretch of the read: the look sums its lanes' counts before
// they wrap, whatever LFs lie among them. Every form, the model's scan of
// each text taken once.
TEST(LineEndFormsTest, ScansCountLineFeedsInOneLaneOfManyVectorsInARow) {
  const std::vector<LineEndForm> forms = EveryForm();
  ForEachSameLaneRun<std::string>(
      {255, 256, 257}, LanePatterns::Every, [&](const std::string& name, const std::string& bytes) {
        const ModelScanned want = ModelScan(bytes, 'x', static_cast<char>(kPercent));
        const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (const LineEndForm& form : forms) {
          const ScannedRun got = form.scan(in, in + bytes.size(), 'x');
          EXPECT_TRUE(ScannedAsTheModelScans(got, want)) << form.name << ", " << name;
        }
      });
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
