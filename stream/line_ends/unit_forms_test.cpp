// The 16-bit path of the line-end loops, for a UTF-16 file's units: every
// form that has one against the portable one and the model, on units made
// from random file bytes read in either byte order; and the form the plain
// names choose.
#include "stream/line_ends/unit_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/find_unit.h"
#include "tests/support/random_text.h"
#include "tests/support/scan_texts.h"
#include "tests/support/text_model.h"

void PrintTo(const UnitLineEndForm& form, std::ostream* out) { *out << form.name; }

namespace {

constexpr char16_t kPercentUnit = kPercent;

// Units the loops meet: CR, LF, 1A, zero and `%`, and units whose bytes
// look like them in one byte order or the other.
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
    if (form.stage != StageUnitLineEndsPortable) forms.push_back(form);
  }
  forms.push_back({"in use", StageLineEnds, ScanLineEnds});
  return forms;
}

// The form's look at `units`, the unit before them being `before`, against
// the model's.
::testing::AssertionResult ScansAsTheModel(const UnitLineEndForm& form, const std::u16string& units,
                                           char16_t before) {
  return ScannedAsTheModelScans(form.scan(units.data(), units.data() + units.size(), before),
                                ModelScan(units, before, kPercentUnit));
}

class UnitFormTest : public testing::TestWithParam<UnitLineEndForm> {};
INSTANTIATE_TEST_SUITE_P(Forms, UnitFormTest, testing::ValuesIn(FormsToCompare()),
                         [](const testing::TestParamInfo<UnitLineEndForm>& row) {
                           std::string name = row.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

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

// The look at units as they lie, held to the byte rule in units, for every
// 16-bit form and the plain name: random text of every length up to a few
// vectors past a tally's end (16-bit counts hold more vectors than byte
// counts), from every alignment, with units whose bytes look like CR, LF,
// 1A, `%` or zero; and each rare unit at the edges of the vectors of plain
// texts (the model's scan of each taken once for every form).
TEST(UnitFormsTest, ScansTellLoneAndPairedLineFeedsByTheByteRule) {
  std::vector<UnitLineEndForm> forms(UnitLineEndForms().begin(), UnitLineEndForms().end());
  forms.push_back({"in use", StageLineEnds, ScanLineEnds});
  const auto expect_scan = [&](const UnitLineEndForm& form, const std::u16string& units,
                               char16_t before) {
    ASSERT_TRUE(ScansAsTheModel(form, units, before));
  };
  // Text of line ends, `%` and units that only look like them.
  constexpr char16_t kLookAlikes[] = {0x0D0A, 0x0A0D, 0x0D00, 0x0A00, 0x1A00, 0x2500, 0x0100};
  const auto units_of = [&](std::mt19937& random, std::size_t size, const ByteMix& mix) {
    const std::string bytes = RandomText(random, size, mix);
    std::u16string units;
    std::uniform_int_distribution<int> pick(0, 99);
    for (const char byte : bytes) {
      units.push_back(
          pick(random) < 3
              ? kLookAlikes[static_cast<std::size_t>(pick(random)) % std::size(kLookAlikes)]
              : static_cast<char16_t>(static_cast<std::uint8_t>(byte)));
    }
    return units;
  };
  for (const UnitLineEndForm& form : forms) {
    SCOPED_TRACE(form.name);
    std::mt19937 random(30);
    const ByteMix mixes[] = {{.line_ends = 300},
                             {.line_ends = 50, .noted = 5, .noted_byte = kPercent},
                             {.line_feeds = 200}};
    for (const ByteMix& mix : mixes) {
      const std::u16string text = units_of(random, 17000, mix);
      for (std::size_t offset = 0; offset < 33; offset += 3) {
        for (std::size_t size : {0, 1, 2, 7, 8, 9, 15, 16, 17, 33, 63, 64, 65, 129, 4081, 16400}) {
          if (offset + size > text.size()) continue;
          SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
          expect_scan(form, text.substr(offset, size), offset == 0 ? u'x' : text[offset - 1]);
        }
      }
    }
    // Past a tally's end at either width: 16383 vectors of 8 or 16 units.
    const std::u16string dense = units_of(random, 16383 * 16 + 100, {.line_ends = 900});
    for (std::size_t size : {std::size_t{16383 * 8 + 9}, std::size_t{16383 * 16 + 17}}) {
      SCOPED_TRACE(testing::Message() << "dense, size " << size);
      expect_scan(form, dense.substr(0, size), u'x');
    }
    expect_scan(form, u"\nab", u'\r');  // an LF paired with the CR before the stretch
  }
  // Each rare unit at the edges of the vectors of plain texts up to a
  // whole stretch of the read: a vector part that held one is looked at
  // again, to its last unit.
  for (const std::size_t size : RareUnitTextSizes<std::u16string>()) {
    std::u16string units(size, u'a');
    // Places short of a lane's edge too, in one text of a few vectors.
    const std::vector<std::size_t> also = size == 700
                                              ? std::vector<std::size_t>{7, 8, 15, 16, 63, 64, 300}
                                              : std::vector<std::size_t>{};
    for (const std::size_t at : RareUnitPlaces(size, 2, also)) {
      for (const char16_t rare : {kPercentUnit, char16_t{0x1A}, char16_t{0}}) {
        units[at] = rare;
        const ModelScanned want = ModelScan(units, u'x', kPercentUnit);
        for (const UnitLineEndForm& form : forms) {
          const ScannedRun got = form.scan(units.data(), units.data() + size, u'x');
          EXPECT_TRUE(ScannedAsTheModelScans(got, want))
              << form.name << ", rare unit " << static_cast<int>(rare) << " at " << at << " of "
              << size;
        }
        units[at] = u'a';
      }
    }
  }
}

// LFs in the same lane of as many vectors in a row as a lane's byte-wide
// count would hold, and of one and two more; and in every lane of as many
// vectors as keep a word's four 16-bit counts below 2^16, and of one and two
// more: at the start, in the middle and at the end of stretches of the read.
// The look sums its lanes' counts before they wrap, whatever LFs lie among
// them.
TEST(UnitFormsTest, ScansCountLineFeedsInOneLaneOfManyVectorsInARow) {
  std::vector<UnitLineEndForm> forms(UnitLineEndForms().begin(), UnitLineEndForms().end());
  forms.push_back({"in use", StageLineEnds, ScanLineEnds});
  const auto expect_scans = [&](const std::string& name, const std::u16string& units) {
    const ModelScanned want = ModelScan(units, u'x', kPercentUnit);
    for (const UnitLineEndForm& form : forms) {
      const ScannedRun got = form.scan(units.data(), units.data() + units.size(), u'x');
      EXPECT_TRUE(ScannedAsTheModelScans(got, want)) << form.name << ", " << name;
    }
  };
  ForEachSameLaneRun<std::u16string>({255, 256, 257}, LanePatterns::Every, expect_scans);
  ForEachSameLaneRun<std::u16string>({16383, 16384, 16385}, LanePatterns::LineFeedsOnly,
                                     expect_scans);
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

// The search for a unit, eight at a time: found at every place of every
// length up to a few vectors past, from every alignment, among units whose
// bytes hold the one looked for; the first of two; none.
TEST(FindUnitTest, FindsTheFirstUnitAtEveryPlaceAndNoneElsewhere) {
  constexpr char16_t kWanted = u'%';
  const std::u16string look_alikes = u"\u2500\u0025\u2525\u0A25\u25FF";  // one is `%`
  std::u16string units(64, u'\u2500');
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= units.size(); ++length) {
      const char16_t* const from = units.data() + start;
      ASSERT_EQ(FindUnit(from, from + length, kWanted), nullptr) << start << " " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::u16string text = units;
        text[start + at] = kWanted;
        if (start + at + 3 < text.size()) text[start + at + 3] = kWanted;  // a second one after
        const char16_t* const base = text.data() + start;
        ASSERT_EQ(FindUnit(base, base + length, kWanted), base + at) << start << " " << length;
      }
    }
  }
  ASSERT_EQ(FindUnit(look_alikes.data(), look_alikes.data() + look_alikes.size(), kWanted),
            look_alikes.data() + 1);
}

}  // namespace
