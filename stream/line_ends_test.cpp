// The two forms of the line-end loops agree: the SSE2 one (where the target
// has it) against the portable one, and the portable one with the byte rule,
// on random blocks at several distances between the output and its source.
#include "stream/line_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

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
  std::mt19937 random(20261213);
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    const std::vector<std::uint8_t> block = RandomBlock(random, size);
    // The output starts below the input, as the next request's does after
    // a CR LF was read; every distance from 0 to beyond a lane.
    for (std::size_t distance : {0, 1, 7, 15, 16, 17, 40}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", distance " << distance);
      std::vector<std::uint8_t> fast(distance + size);
      std::copy(block.begin(), block.end(), fast.begin() + static_cast<std::ptrdiff_t>(distance));
      std::vector<std::uint8_t> slow = fast;
      const std::uint8_t* fast_in = fast.data() + distance;
      const std::uint8_t* slow_in = slow.data() + distance;
      const CompactedRun a = CompactLineEnds(fast_in, fast_in + size, fast.data());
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
      ASSERT_TRUE(stop == size || block[stop] == kEndMark ||
                  (stop + 1 == size && block[stop] == kCarriageReturn));
      ASSERT_EQ(
          std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(stop), kEndMark),
          block.begin() + static_cast<std::ptrdiff_t>(stop));
    }
  }
}

TEST(LineEndsTest, StagedRunsAgreeForEverySourceAndRoom) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    const std::vector<std::uint8_t> source = RandomBlock(random, size);
    const std::size_t room = std::uniform_int_distribution<std::size_t>(1, 400)(random);
    SCOPED_TRACE(testing::Message() << "round " << round << ", room " << room);
    std::vector<std::uint8_t> fast(room + kStagingSlack, 0xEE);
    std::vector<std::uint8_t> slow(room + 1,
                                   0xEE);  // the portable loop may stage one byte past the room
    const std::uint8_t* begin = source.data();
    const StagedRun a = StageLineEnds(begin, begin + size, fast.data(), fast.data() + room);
    const StagedRun b = StageLineEndsPortable(begin, begin + size, slow.data(), slow.data() + room);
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
}

}  // namespace
