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
#include "tests/support/scan_texts.h"
#include "tests/support/text_model.h"
#include "tests/support/sample_text.h"

// A form as the tests' failures name it.
void PrintTo(const LineEndForm& form, std::ostream* out) { *out << form.name; }

namespace {

// The notes of a compaction that stored `stored` at `base`: every byte
// equal to `noted` lies within them and they lie within `slack` bytes of
// those bytes; no noted byte, no notes.
::testing::AssertionResult NotedBytesNoted(const CompactedRun& run, const std::uint8_t* base,
                                           const std::string& stored, std::uint8_t noted,
                                           std::ptrdiff_t slack) {
  const std::size_t first = stored.find(static_cast<char>(noted));
  if (first == std::string::npos) {
    if (run.noted_from == nullptr && run.noted_to == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no noted byte stored, yet notes were made";
  }
  if (run.noted_from == nullptr || run.noted_to == nullptr) {
    return ::testing::AssertionFailure() << "noted byte stored at " << first << " but not noted";
  }
  const std::ptrdiff_t from = run.noted_from - base;
  const std::ptrdiff_t to = run.noted_to - base;
  const auto last = static_cast<std::ptrdiff_t>(stored.rfind(static_cast<char>(noted)));
  const auto first_at = static_cast<std::ptrdiff_t>(first);
  if (from > first_at || from < first_at - slack || to <= last || to > last + 1 + slack ||
      to > static_cast<std::ptrdiff_t>(stored.size())) {
    return ::testing::AssertionFailure()
           << "noted [" << from << ", " << to << ") for bytes from " << first << " to " << last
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
// the form in use and may reach as far as any form.
std::vector<LineEndForm> EveryForm() {
  std::vector<LineEndForm> forms = LaneForms();
  forms.push_back(LineEndForms().back());
  forms.push_back(
      {"in use", [] { return true; }, CompactLineEnds, StageLineEnds, ScanLineEnds, 64});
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
      std::string buffer = text;
      auto* data = reinterpret_cast<std::uint8_t*>(buffer.data());
      const CompactedRun run = CompactLineEnds(data, data + buffer.size(), data, kTestNotedByte);
      EXPECT_EQ(std::string(buffer.data(), reinterpret_cast<char*>(run.out)), "a\nb\n");
    }
  }
  ASSERT_TRUE(ForceLineEndForm("portable"));
  for (const char* name : {"", "avx", "SSE2", "portable ", "NEON", "sve", "avx512x"}) {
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

// Every byte the compaction may be asked to note: all but CR, LF and 1A.
// The lane forms' rare-byte row holds most of them; the others (a zero low
// half, the 1A's low half, from 0x80 on) take another way through the forms.
std::vector<std::uint8_t> NotableBytes() {
  std::vector<std::uint8_t> bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != kCarriageReturn && byte != kLineFeed && byte != kEndMark) {
      bytes.push_back(static_cast<std::uint8_t>(byte));
    }
  }
  return bytes;
}

TEST_P(LaneFormTest, CompactionsAgreeAtEveryDistance) {
  {
    const LineEndForm& form = GetParam();
    SCOPED_TRACE(form.name);
    std::mt19937 random(20261213);
    const std::vector<std::uint8_t> notable = NotableBytes();
    for (int round = 0; round < 1200; ++round) {
      // A third of the rounds note the tests' usual byte, the rest any byte.
      const std::uint8_t noted = round % 3 == 0
                                     ? kTestNotedByte
                                     : notable[static_cast<std::size_t>(round) % notable.size()];
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
      const std::vector<std::uint8_t> block = RandomBlock(random, size, noted);
      // The output starts below the input, as the next request's does after
      // a CR LF was read; every distance from 0 to beyond a lane.
      for (std::size_t distance : {0, 1, 7, 15, 16, 17, 31, 32, 33, 40, 64, 65, 100}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", noted byte "
                                        << static_cast<int>(noted) << ", distance " << distance);
        std::vector<std::uint8_t> fast(distance + size);
        std::copy(block.begin(), block.end(), fast.begin() + static_cast<std::ptrdiff_t>(distance));
        std::vector<std::uint8_t> slow = fast;
        const std::uint8_t* fast_in = fast.data() + distance;
        const std::uint8_t* slow_in = slow.data() + distance;
        const CompactedRun a = form.compact(fast_in, fast_in + size, fast.data(), noted);
        const CompactedRun b = CompactLineEndsPortable(slow_in, slow_in + size, slow.data(), noted);
        ASSERT_EQ(a.stop - fast_in, b.stop - slow_in);
        ASSERT_EQ(a.out - fast.data(), b.out - slow.data());
        ASSERT_EQ(a.line_feeds, b.line_feeds);
        ASSERT_EQ(a.zero_byte, b.zero_byte);
        const auto stored = static_cast<std::size_t>(b.out - slow.data());
        ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(stored),
                               slow.begin()));

        const ModelCompacted model = ModelCompaction(std::string(block.begin(), block.end()));
        const std::string& expected = model.stored;
        ASSERT_EQ(static_cast<std::size_t>(b.stop - slow_in), model.stop);
        ASSERT_EQ(std::string(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(stored)),
                  expected);
        ASSERT_EQ(b.line_feeds, std::count(expected.begin(), expected.end(), '\n'));
        ASSERT_EQ(b.zero_byte, expected.find('\0') != std::string::npos);
        ASSERT_TRUE(NotedBytesNoted(b, slow.data(), expected, noted, 0));
        ASSERT_TRUE(NotedBytesNoted(a, fast.data(), expected, noted, form.noted_reach));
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

TEST_P(EveryFormTest, MixedLineEndsCompactAtEveryDistanceByTheByteRule) {
  const std::vector<LineEndForm> forms = {GetParam()};
  for (const MixedCase& mixed : MixedCases()) {
    const std::string& block = mixed.block;
    // What the read delivers, less a final CR, which the caller resolves.
    const ModelCompacted model = ModelCompaction(block);
    for (const LineEndForm& form : forms) {
      for (std::size_t distance = 0; distance <= 40; ++distance) {
        SCOPED_TRACE(testing::Message()
                     << mixed.name << ", " << form.name << ", distance " << distance);
        std::vector<std::uint8_t> buffer(distance + block.size(), 0xEE);
        std::copy(block.begin(), block.end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(distance));
        const std::uint8_t* in = buffer.data() + distance;
        const CompactedRun run = form.compact(in, in + block.size(), buffer.data(), kTestNotedByte);
        ASSERT_EQ(static_cast<std::size_t>(run.stop - in), model.stop);
        const std::string stored(buffer.data(), run.out);
        ASSERT_EQ(stored, model.stored);
        ASSERT_EQ(run.line_feeds, std::count(stored.begin(), stored.end(), '\n'));
        ASSERT_EQ(run.zero_byte, stored.find('\0') != std::string::npos);
        ASSERT_TRUE(NotedBytesNoted(run, buffer.data(), stored, kTestNotedByte, form.noted_reach));
      }
    }
  }
}

// The form's look at `bytes`, the byte before them being `before`, against
// the model's.
::testing::AssertionResult ScansAsTheModel(const LineEndForm& form, const std::string& bytes,
                                           char before) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return ScannedAsTheModelScans(
      form.scan(in, in + bytes.size(), static_cast<std::uint8_t>(before), kTestNotedByte),
      ModelScan(bytes, before, static_cast<char>(kTestNotedByte)));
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
  const ByteMix mixes[] = {{.line_ends = 300}, {.line_ends = 50, .noted = 5}, {.line_feeds = 200}};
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
      for (const char rare : {static_cast<char>(kTestNotedByte), '\x1A', '\0'}) {
        bytes[at] = rare;
        const ModelScanned want = ModelScan(bytes, 'x', static_cast<char>(kTestNotedByte));
        for (const LineEndForm& form : forms) {
          const ScannedRun got = form.scan(in, in + size, 'x', kTestNotedByte);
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
        const ModelScanned want = ModelScan(bytes, 'x', static_cast<char>(kTestNotedByte));
        const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (const LineEndForm& form : forms) {
          const ScannedRun got = form.scan(in, in + bytes.size(), 'x', kTestNotedByte);
          EXPECT_TRUE(ScannedAsTheModelScans(got, want)) << form.name << ", " << name;
        }
      });
}
// Noted bytes at every place of a block of CR LF lines: alone, in pairs
// that share a lane or span several, beside a pair, before a 1A (where the
// compaction stops) and after it (never noted).
TEST_P(EveryFormTest, NotedBytesAreNotedWhereverTheyLie) {
  const std::vector<LineEndForm> forms = {GetParam()};
  const std::string lines = Lines(5, "\r\n") + "tail";
  struct Placing {
    const char* name;
    std::vector<std::size_t> offsets;  // from the noted byte at `at`
    bool end_mark_after;               // a 1A two bytes after the last noted byte
  };
  const std::vector<Placing> placings = {
      {"OneNoted", {0}, false},          {"TwoAdjacent", {0, 1}, false},
      {"TwoALaneApart", {0, 16}, false}, {"TwoTwoLanesApart", {0, 33}, false},
      {"NotedThenEndMark", {0}, true},
  };
  for (const Placing& placing : placings) {
    for (std::size_t at = 0; at + placing.offsets.back() < lines.size(); ++at) {
      std::string block = lines;
      const auto noted = static_cast<char>(kTestNotedByte);
      for (std::size_t offset : placing.offsets) block[at + offset] = noted;
      if (placing.end_mark_after) {
        const std::size_t mark = at + placing.offsets.back() + 2;
        if (mark >= block.size()) continue;
        block[mark] = kModelEndMark;
        block += noted;
        block += "after";
      }
      const ModelCompacted model = ModelCompaction(block);
      for (const LineEndForm& form : forms) {
        for (std::size_t distance : {0, 1, 17, 40}) {
          SCOPED_TRACE(testing::Message() << placing.name << " at " << at << ", " << form.name
                                          << ", distance " << distance);
          std::vector<std::uint8_t> buffer(distance + block.size(), 0xEE);
          std::copy(block.begin(), block.end(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(distance));
          const std::uint8_t* in = buffer.data() + distance;
          const CompactedRun run =
              form.compact(in, in + block.size(), buffer.data(), kTestNotedByte);
          const std::string stored(buffer.data(), run.out);
          ASSERT_EQ(stored, model.stored);
          ASSERT_TRUE(
              NotedBytesNoted(run, buffer.data(), stored, kTestNotedByte, form.noted_reach));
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
