// ScanFileBytes against a byte-by-byte reading of the same bytes, at every
// length and alignment around its vector and tally edges.
#include "stream/file_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/random_text.h"

namespace {

// The reference rule, one byte at a time: each byte is judged against the one before it, and
// against `before` for the first.
FileScan ByteByByte(const std::string& bytes, char before) {
  FileScan scan;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char previous = i == 0 ? before : bytes[i - 1];
    if (bytes[i] == '\n') ++(previous == '\r' ? scan.paired_line_feeds : scan.lone_line_feeds);
    scan.percent = scan.percent || bytes[i] == '%';
    scan.end_mark = scan.end_mark || bytes[i] == '\x1A';
    scan.zero = scan.zero || bytes[i] == '\0';
  }
  return scan;
}

// Every field of the scan must agree with the reference, not just the counts.
void ExpectScan(const std::string& bytes, char before) {
  const FileScan got = ScanFileBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size(), static_cast<std::uint8_t>(before));
  const FileScan want = ByteByByte(bytes, before);
  EXPECT_EQ(got.lone_line_feeds, want.lone_line_feeds);
  EXPECT_EQ(got.paired_line_feeds, want.paired_line_feeds);
  EXPECT_EQ(got.percent, want.percent);
  EXPECT_EQ(got.end_mark, want.end_mark);
  EXPECT_EQ(got.zero, want.zero);
}

TEST(FileScan, LineEndsAndRareBytesAsTheyLie) {
  struct Case {
    const char* name;
    std::string bytes;
    char before;
    std::int64_t lone;
    std::int64_t paired;
  };
  // In "CrCrLf" the LF follows a CR, so it is paired. In "LfLf" the first LF follows the CR and
  // the second follows an LF, giving one of each.
  const Case cases[] = {
      {"Empty", "", '\r', 0, 0},
      {"PairAcrossTheStart", "\nab", '\r', 0, 1},
      {"LoneAtTheStart", "\nab", 'x', 1, 0},
      {"CrCrLf", "a\r\r\nb", 'x', 0, 1},
      {"LoneCrThenLf", "a\rb\n", 'x', 1, 0},
      {"LfLf", "\r\n\n", 'x', 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileScan scan = ScanFileBytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                        c.bytes.size(), static_cast<std::uint8_t>(c.before));
    EXPECT_EQ(scan.lone_line_feeds, c.lone);
    EXPECT_EQ(scan.paired_line_feeds, c.paired);
  }
}

// Random text of every length up to a few vectors past a tally's end, from
// every alignment, with each rare byte at every place in turn.
TEST(FileScan, MatchesTheByteRule) {
  // A fixed seed makes every run see the same text.
  std::mt19937 random(29);
  const ByteMix mixes[] = {{.line_ends = 300}, {.line_ends = 50, .noted = 5}, {.line_feeds = 200}};
  for (const ByteMix& mix : mixes) {
    const std::string text = RandomText(random, 4200, mix);
    for (std::size_t offset = 0; offset < 17; ++offset) {
      // After the first byte the scan takes 16-byte vectors in tallies of 255. So 17 is one byte
      // plus one vector, 4081 is one byte plus exactly one full tally, 4079 falls short of it, and
      // 4136 runs into a second tally.
      for (std::size_t size : {0, 1, 15, 16, 17, 31, 33, 255, 4079, 4081, 4096 + 40}) {
        if (offset + size > text.size()) continue;
        // The real byte before the substring is passed, so a CR just before `offset` must pair
        // with an LF at its start.
        ExpectScan(text.substr(offset, size), offset == 0 ? 'x' : text[offset - 1]);
      }
    }
  }
  // Plain 'a' holds none of the rare bytes, so each case has exactly one. For 600 bytes, 0 is the
  // scalar first byte, 1 to 592 lie in vectors, and 599 falls in the scalar tail.
  std::string plain(600, 'a');
  for (const char rare : {'%', '\x1A', '\0'}) {
    for (std::size_t at : {0, 1, 15, 16, 300, 599}) {
      std::string bytes = plain;
      bytes[at] = rare;
      SCOPED_TRACE(at);
      ExpectScan(bytes, 'x');
    }
  }
}

}  // namespace
