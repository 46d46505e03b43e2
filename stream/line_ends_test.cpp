// The forms of the line-end loops agree: every lane form the build has
// against the portable one, and the portable one with the byte rule, on
// random blocks and on blocks of mixed line ends at every distance between
// the output and its source.
#include "stream/line_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/text_model.h"

namespace {

struct LaneForm {
  const char* name;
  CompactedRun (*compact)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*);
  StagedRun (*stage)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*);
  // How far the `%` notes may lie from the first `%` and past the last.
  std::ptrdiff_t percent_slack;
};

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

// The lane forms built in, each to be held to the portable loops.
std::vector<LaneForm> LaneForms() {
  std::vector<LaneForm> forms;
#if FT_LINE_END_LANES_SSE2
  forms.push_back({"sse2", CompactLineEndsSse2, StageLineEndsSse2, 16});
#endif
#if FT_LINE_END_LANES_AVX2
  if (LineEndsCpuHasAvx2()) {
    forms.push_back({"avx2", CompactLineEndsAvx2, StageLineEndsAvx2, 32});
  } else {
    std::printf("note: this processor has no AVX2; the AVX2 forms built are not compared\n");
  }
#endif
#if FT_LINE_END_LANES_AVX512
  if (LineEndsCpuHasAvx512()) {
    forms.push_back({"avx512", CompactLineEndsAvx512, StageLineEndsAvx512, 64});
  } else {
    std::printf(
        "note: this processor has no AVX-512 byte compression; those forms are not compared\n");
  }
#endif
  return forms;
}

// A comparison of a form with itself proves nothing: say so loudly.
#define SKIP_WITHOUT_LANE_FORMS()                                                          \
  if (LaneForms().empty())                                                                 \
  GTEST_SKIP() << "this build has no lane form (FT_LINE_END_LANES=" FT_LINE_END_LANES_NAME \
                  "): the plain names run the portable loops, nothing to compare them with"

TEST(LineEndsTest, PlainNamesRunTheLanesTheBuildChose) {
#if FT_LINE_END_LANES_AVX512
  EXPECT_STREQ(LineEndLanesName(LineEndLanesInUse()), LineEndsCpuHasAvx512() ? "avx512"
                                                      : LineEndsCpuHasAvx2() ? "avx2"
                                                                             : "sse2");
#elif FT_LINE_END_LANES_AVX2
  EXPECT_STREQ(LineEndLanesName(LineEndLanesInUse()), LineEndsCpuHasAvx2() ? "avx2" : "sse2");
#else
  EXPECT_STREQ(LineEndLanesName(LineEndLanesInUse()), FT_LINE_END_LANES_NAME);
#endif
}

// Blocks of plain bytes with CR, LF, 1A and zero bytes sprinkled at a random density,
// long enough for several lanes between them in some rounds.
std::vector<std::uint8_t> RandomBlock(std::mt19937& random, std::size_t size) {
  const int special_per_mille = std::uniform_int_distribution<int>(0, 400)(random);
  const int mark_per_mille = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 10 : 0;
  std::vector<std::uint8_t> block(size);
  for (std::uint8_t& byte : block) {
    const int pick = std::uniform_int_distribution<int>(0, 999)(random);
    if (pick < mark_per_mille) {
      byte = kEndMark;
    } else if (pick < special_per_mille) {
      const std::uint8_t specials[] = {kLineFeed, kCarriageReturn, kLineFeed, kCarriageReturn,
                                       kZeroByte};
      byte = specials[std::uniform_int_distribution<std::size_t>(0, 4)(random)];
    } else {
      byte = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0x20, 0xFF)(random));
    }
  }
  return block;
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

TEST(LineEndsTest, CompactionsAgreeAtEveryDistance) {
  SKIP_WITHOUT_LANE_FORMS();
  for (const LaneForm& form : LaneForms()) {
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
        ASSERT_TRUE(PercentsNoted(a, fast.data(), expected, form.percent_slack));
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
void ExpectStagedAlike(const LaneForm& form, const std::uint8_t* begin, const std::uint8_t* end,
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

TEST(LineEndsTest, StagedRunsAgreeForEverySourceAndRoom) {
  SKIP_WITHOUT_LANE_FORMS();
  for (const LaneForm& form : LaneForms()) {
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

TEST(LineEndsTest, MixedLineEndsCompactAtEveryDistanceByTheByteRule) {
  std::vector<LaneForm> forms = LaneForms();
  forms.push_back({"portable", CompactLineEndsPortable, StageLineEndsPortable, 0});
  forms.push_back({"plain names", CompactLineEnds, StageLineEnds, 64});
  for (const MixedCase& mixed : MixedCases()) {
    const std::string& block = mixed.block;
    // What the read delivers, less a final CR, which the caller resolves.
    std::string expected = ModelRead(block);
    const std::size_t stop = RuleStop(block);
    if (stop != block.size() && block[stop] == kModelCarriageReturn) expected.pop_back();
    for (const LaneForm& form : forms) {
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
        ASSERT_TRUE(PercentsNoted(run, buffer.data(), stored, form.percent_slack));
      }
    }
  }
}

// `%` bytes at every place of a block of CR LF lines: alone, in pairs that
// share a lane or span several, beside a pair, before a 1A (where the
// compaction stops) and after it (never noted).
TEST(LineEndsTest, PercentsAreNotedWhereverTheyLie) {
  std::vector<LaneForm> forms = LaneForms();
  forms.push_back({"portable", CompactLineEndsPortable, StageLineEndsPortable, 0});
  forms.push_back({"plain names", CompactLineEnds, StageLineEnds, 64});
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
      for (const LaneForm& form : forms) {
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
          ASSERT_TRUE(PercentsNoted(run, buffer.data(), stored, form.percent_slack));
        }
      }
    }
  }
}

// Sources with more LFs to a block than an LF at a time is worth, staged
// into rooms that run out inside a block and that take the source whole.
TEST(LineEndsTest, DenseLineFeedsStageAsThePortableLoopStagesThem) {
  SKIP_WITHOUT_LANE_FORMS();
  const std::string sources[] = {std::string(300, '\n'), Repeat("a\n", 150),
                                 Repeat("ab\nc\n\n\r", 45)};
  for (const LaneForm& form : LaneForms()) {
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
