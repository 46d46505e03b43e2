// The copy place rule's decisions: which places of a source against the
// file's offset copy slowly, and where the staging starts, with the rule on
// and off.
#include "platform/roles/io_tuning.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr CopyPlaceRule kOn{.applies = true};
constexpr CopyPlaceRule kOff{};

struct PlaceCase {
  const char* name;
  std::int64_t offset;  // the file's offset of the write
  std::uintptr_t from;  // the source's address
  bool slow_where_on;
};

// Only the offset's distance past the source's place in a 4 KiB page counts:
// 1 to 31 bytes is slow, the same place and everything else is not.
const PlaceCase kPlaceCases[] = {
    {"same place", 0, 0x10000, false},
    {"same place, far apart", 3 * 4096 + 100, 0x7F0000 + 100, false},
    {"1 byte past", 1, 0x10000, true},
    {"15 bytes past", 4096 + 15, 0x20000, true},
    {"16 bytes past: the C library's block read at 0", 0, 0x10000 - 16, true},
    {"31 bytes past", 31, 0x10000, true},
    {"32 bytes past", 32, 0x10000, false},
    {"1 byte before", 4095, 0x10000, false},
    {"31 bytes before", 0, 0x10000 + 31, false},
    {"half a page: a placed buffer read at 0", 0, 0x10000 + 2048, false},
    {"a placed buffer 20 bytes on against the output", 2048 + 20, 0x10000 + 2048, true},
    {"an offset past 2 GiB", (std::int64_t{1} << 31) + 7, 0x10000, true},
};

TEST(CopyPlaceRuleTest, SlowOnlyFrom1To31BytesPastTheSourcesPlaceWhereTheRuleApplies) {
  for (const PlaceCase& c : kPlaceCases) {
    EXPECT_EQ(CopiesSlowly(kOn, c.offset, c.from), c.slow_where_on) << c.name;
    EXPECT_FALSE(CopiesSlowly(kOff, c.offset, c.from)) << c.name;
  }
}

// The staging starts at the offset's place in its page, so a staged write
// never copies slowly under the rule; without the rule it starts at the
// area's start.
TEST(CopyPlaceRuleTest, StagingStartsAtTheWritesPlaceInItsPageWhereTheRuleApplies) {
  for (const PlaceCase& c : kPlaceCases) {
    const std::uint64_t shift = StagingShift(kOn, c.offset, c.from);
    EXPECT_LT(shift, kCopyPage) << c.name;
    EXPECT_FALSE(CopiesSlowly(kOn, c.offset, c.from + shift)) << c.name;
    EXPECT_EQ((static_cast<std::uint64_t>(c.offset) - (c.from + shift)) % kCopyPage, 0u) << c.name;
    EXPECT_EQ(StagingShift(kOff, c.offset, c.from), 0u) << c.name;
  }
}

// A write straight from a placed template buffer lands where the output
// has drifted against the template by what the directives added (or took
// away): it stays fast from 2016 bytes back to 2048 bytes on, and is slow
// just past half a page either way.
TEST(CopyPlaceRuleTest, APlacedBufferCopiesFastUntilTheOutputDriftsHalfAPage) {
  const std::uintptr_t page = 0x40000;
  const std::uintptr_t placed = page + kPlacedOffset;
  for (const std::int64_t at : {std::int64_t{0}, std::int64_t{4096 * 9 + 123}}) {
    for (std::int64_t drift = -2047; drift <= 2079; ++drift) {
      const std::int64_t offset = at + drift;
      if (offset < 0) continue;
      const bool slow = drift >= 2049 || drift <= -2017;
      EXPECT_EQ(CopiesSlowly(kOn, offset, placed + static_cast<std::uintptr_t>(at)), slow)
          << "template byte " << at << ", drift " << drift;
    }
  }
}

}  // namespace
