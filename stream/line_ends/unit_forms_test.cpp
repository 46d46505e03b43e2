// The 16-bit path of the line-end loops, for a UTF-16 file's units: every
// form that has one against the portable one and the model, on units made
// from random file bytes read in either byte order, at every distance
// between the output and its source; and the form the plain names choose.
#include "stream/line_ends/unit_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/text_model.h"

void PrintTo(const UnitLineEndForm& form, std::ostream* out) { *out << form.name; }

namespace {

constexpr char16_t kNoted = u'%';

// Units a compaction meets: CR, LF, 1A, zero and `%`, and units whose
// bytes look like them in one byte order or the other.
constexpr char16_t kSpecialUnits[] = {0x000D, 0x000A, 0x001A, 0x0000, 0x0025, 0x0D0A, 0x0A0D,
                                      0x1A00, 0x041A, 0x2525, 0x0100, 0x0D00, 0x0A00, 0xFF0D,
                                      0x8000, 0xFFFF, 0xD83D, 0xDE00, 0x001B, 0x0019};

// Random file bytes of `units` units, mostly text, as a file holds them;
// read as units in the given byte order.
std::u16string RandomUnits(std::mt19937& random, std::size_t units, bool big_endian) {
  std::string bytes;
  std::uniform_int_distribution<int> pick(0, 99);
  const int density = std::uniform_int_distribution<int>(1, 60)(random);
  for (std::size_t at = 0; at < units; ++at) {
    char16_t unit = static_cast<char16_t>(u'a' + at % 26);
    if (pick(random) < density) {
      unit = kSpecialUnits[static_cast<std::size_t>(pick(random)) % std::size(kSpecialUnits)];
    }
    bytes.push_back(static_cast<char>(unit & 0xFF));  // as a little-endian file holds it
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  std::u16string read;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto low = static_cast<std::uint8_t>(bytes[at]);
    const auto high = static_cast<std::uint8_t>(bytes[at + 1]);
    read.push_back(static_cast<char16_t>(big_endian ? low << 8 | high : high << 8 | low));
  }
  return read;
}

// The 16-bit forms other than the portable one, and the plain names.
std::vector<UnitLineEndForm> FormsToCompare() {
  std::vector<UnitLineEndForm> forms;
  for (const UnitLineEndForm& form : UnitLineEndForms()) {
    if (form.compact != CompactUnitLineEndsPortable) forms.push_back(form);
  }
  forms.push_back({"in use", CompactLineEnds, StageLineEnds});
  return forms;
}

class UnitFormTest : public testing::TestWithParam<UnitLineEndForm> {};
INSTANTIATE_TEST_SUITE_P(Forms, UnitFormTest, testing::ValuesIn(FormsToCompare()),
                         [](const testing::TestParamInfo<UnitLineEndForm>& row) {
                           std::string name = row.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_P(UnitFormTest, CompactionsAgreeWithThePortableFormAndTheModel) {
  const UnitLineEndForm& form = GetParam();
  std::mt19937 random(20261214);
  for (int round = 0; round < 600; ++round) {
    const bool big_endian = round % 2 == 1;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 200)(random);
    const std::u16string block = RandomUnits(random, size, big_endian);
    const ModelCompactedOf<std::u16string> model = ModelCompaction(block);
    for (std::size_t distance : {0, 1, 7, 8, 9, 15, 16, 17, 33, 40}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", distance " << distance);
      std::u16string fast(distance, u'\xEEEE');
      fast += block;
      std::u16string slow = fast;
      const char16_t* fast_in = fast.data() + distance;
      const char16_t* slow_in = slow.data() + distance;
      const CompactedRunOf<char16_t> a = form.compact(fast_in, fast_in + size, fast.data(), kNoted);
      const CompactedRunOf<char16_t> b =
          CompactUnitLineEndsPortable(slow_in, slow_in + size, slow.data(), kNoted);
      ASSERT_EQ(a.stop - fast_in, b.stop - slow_in);
      ASSERT_EQ(a.out - fast.data(), b.out - slow.data());
      ASSERT_EQ(a.line_feeds, b.line_feeds);
      ASSERT_EQ(a.zero_byte, b.zero_byte);
      const std::u16string stored(slow.data(), b.out);
      ASSERT_EQ(std::u16string(fast.data(), a.out), stored);
      ASSERT_EQ(static_cast<std::size_t>(b.stop - slow_in), model.stop);
      ASSERT_EQ(stored, model.stored);
      ASSERT_EQ(b.line_feeds, std::count(stored.begin(), stored.end(), u'\n'));
      ASSERT_EQ(b.zero_byte, stored.find(u'\0') != std::u16string::npos);
      // Every noted unit lies within the notes; none at all, no notes.
      const std::size_t first = stored.find(kNoted);
      for (const CompactedRunOf<char16_t>* run : {&a, &b}) {
        const char16_t* base = run == &a ? fast.data() : slow.data();
        if (first == std::u16string::npos) {
          ASSERT_EQ(run->noted_from, nullptr);
        } else {
          ASSERT_LE(run->noted_from - base, static_cast<std::ptrdiff_t>(first));
          ASSERT_GT(run->noted_to - base, static_cast<std::ptrdiff_t>(stored.rfind(kNoted)));
          ASSERT_LE(run->noted_to - base, static_cast<std::ptrdiff_t>(stored.size()));
        }
      }
    }
  }
}

TEST_P(UnitFormTest, StagingAgreesWithThePortableFormAndTheModel) {
  const UnitLineEndForm& form = GetParam();
  std::mt19937 random(20261215);
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
    const std::u16string source = RandomUnits(random, size, round % 2 == 1);
    const std::size_t room = std::uniform_int_distribution<std::size_t>(1, 400)(random);
    SCOPED_TRACE(testing::Message() << "round " << round << ", room " << room);
    std::u16string fast(room + kStagingSlack, u'\xEEEE');
    std::u16string slow(room + 1, u'\xEEEE');  // the portable loop may stage one unit past
    const char16_t* begin = source.data();
    const StagedRunOf<char16_t> a =
        form.stage(begin, begin + size, fast.data(), fast.data() + room);
    const StagedRunOf<char16_t> b =
        StageUnitLineEndsPortable(begin, begin + size, slow.data(), slow.data() + room);
    ASSERT_EQ(a.in - begin, b.in - begin);
    ASSERT_EQ(a.out - fast.data(), b.out - slow.data());
    const std::u16string staged(slow.data(), b.out);
    ASSERT_EQ(std::u16string(fast.data(), a.out), staged);
    ASSERT_EQ(staged, ModelWrite(std::u16string(begin, b.in)));
  }
}

// A form without a 16-bit path hands 16-bit units to the next one down its
// chain that has one: forced, each byte form names the 16-bit form in use.
TEST(UnitFormsTest, PlainNamesRunTheFirstUnitFormAtOrAfterTheByteForm) {
  const std::string before = LineEndFormInUse().name;
  for (const LineEndForm& form : LineEndForms()) {
    if (!ForceLineEndForm(form.name)) continue;
    SCOPED_TRACE(form.name);
    // The rows after the byte form, itself first.
    bool after = false;
    const char* expected = nullptr;
    for (const LineEndForm& row : LineEndForms()) {
      after = after || &row == &LineEndFormInUse();
      if (!after || expected != nullptr) continue;
      for (const UnitLineEndForm& units : UnitLineEndForms()) {
        if (std::string(units.name) == row.name) expected = units.name;
      }
    }
    ASSERT_NE(expected, nullptr);
    EXPECT_STREQ(UnitLineEndFormInUse().name, expected);
  }
  ASSERT_TRUE(ForceLineEndForm("portable"));
  EXPECT_STREQ(UnitLineEndFormInUse().name, "portable");
  ASSERT_TRUE(ForceLineEndForm(before));
  EXPECT_STREQ(UnitLineEndForms().back().name, "portable");
}

}  // namespace
