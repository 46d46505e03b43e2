// Whole fills of disk files, which are read as they lie on disk and written
// back in large blocks, of bytes and of UTF-16 units in both byte orders:
// every shape of line ends, at the edges of the read's stretches and of the
// write's blocks, gives the bytes that text mode's model gives, and a write
// that breaks off names the byte where the file's new bytes end.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>
#include <string>

#include "app/fill_template_file.h"
#include "app/report.h"
#include "format/format_template.h"
#include "stream/file_form.h"
#include "stream/output_writer.h"
#include "stream/text_read.h"
#include "tests/fake_platform.h"
#include "tests/support/case_names.h"
#include "tests/support/expected_fill.h"
#include "tests/support/sample_text.h"
#include "tests/support/utf16_model.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kStretch = kFileFormStretch;
constexpr std::size_t kBlock = kLargeWriteBlock;

// `head`, then plain bytes up to offset `at`, then `tail`.
std::string At(std::size_t at, const std::string& head, const std::string& tail) {
  std::string text = head;
  text.resize(at, 'x');
  return text + tail;
}

// Lines of `width` bytes ending in `end`, `count` of them.
std::string Lines(std::size_t count, std::size_t width, const std::string& end) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::string(width, 'y') + end;
  return text;
}

struct Shape {
  const char* name;
  std::string content;
  std::u16string value;
};

const Shape kShapes[] = {
    {"SmallWithEveryLineEnd", "a=%ls\r\nb\nc\rd\r\r\ne\r\n", u"v"},
    {"PairAcrossAStretchEdge", At(kStretch - 1, "v=%ls\r\n", "\r\nz\r\n"), u"value"},
    {"LoneLineFeedAtAStretchEdge", At(kStretch, "v=%ls\r\n", "\nz\r\n"), u"value"},
    {"CrCrLfAcrossAStretchEdge", At(kStretch - 2, "v=%ls\r\n", "\r\r\nz"), u"value"},
    {"LoneCrAtAStretchEdge", At(kStretch - 1, "v=%ls\r\n", "\rz\n"), u"value"},
    {"DirectiveAfterAPairAtAnEdge", At(kStretch - 1, "a\n", "\r\n%ls\n%%"), u"v"},
    {"DroppedDirectivesBeforeLineEnds", "%-5\r\n%\n%I\r\n%.\r\r\n%ls\r\n" + Lines(3, 4, "\n"),
     u"v"},
    {"ValueWithLineEnds", Lines(3, 10, "\r\n") + "k=%ls\r\n" + Lines(3, 10, "\n"), u"a\nb\r\nc\r"},
    {"PaddedWithLineFeeds", "k=%-300ls|\r\n" + Lines(2, 5, "\n"), u"\n\n"},
    {"EndsInACr", Lines(2, 5, "\r\n") + "%ls\r", u"v"},
    {"EndsInALoneLineFeed", Lines(2, 5, "\r\n") + "%ls\n", u"v"},
    {"CrLfFileWithOneLoneLineFeed",
     "v=%ls\r\n" + Lines(20000, 100, "\r\n") + "lone\n" + Lines(20000, 100, "\r\n"), u"1.2.3"},
    {"LineFeedFileWithCrLfEveryHundredLines",
     "v=%ls\n" +
         [] {
           std::string text;
           for (int i = 0; i < 30000; ++i)
             text += std::string(70, 'q') + (i % 100 == 0 ? "\r\n" : "\n");
           return text;
         }(),
     u"1.2.3"},
    {"DirectivesPastTheFirstBlock",
     "v=%ls\r\n" + Lines(12000, 98, "\r\n") + "p=100%%\n" + Lines(14000, 98, "\r\n") + "end",
     u"value"},
    {"PercentsOnlyNearTheTop", "%%%%%%\r\n%ls" + Lines(15000, 150, "\r\n"), u"w"},
    // Large enough for the read to keep the `%` places: in every stretch,
    // and more of them than its block holds, where the passes search on.
    {"PercentsInEveryStretch", "v=%ls\r\n" + Repeat(Lines(40, 98, "\r\n") + "p=5%%\r\n", 300),
     u"w"},
    {"MorePercentsThanPlacesKept",
     "v=%ls\r\n" + Lines(3000, 98, "\r\n") + Repeat("%%", 200000) + "\r\n%-5%|" +
         Lines(3000, 98, "\n"),
     u"w"},
};

class FileFormFill : public ::testing::TestWithParam<Shape> {};

TEST_P(FileFormFill, GivesTheModelsBytes) {
  const Shape& shape = GetParam();
  FakePlatform os;
  os.SetContent(shape.content);
  os.argument_value = shape.value;
  EXPECT_EQ(FillTemplateFile(os), ExitStatus::Filled);
  const FillOutcome expected = ExpectedFill(shape.content, shape.value);
  ASSERT_FALSE(expected.refused);
  EXPECT_TRUE(os.Content() == expected.filled) << "the file's bytes differ from the model's";
  EXPECT_EQ(os.open_handles(), 0);
  EXPECT_EQ(os.live_allocations(), 0);
}

// The block size is the writer's business: without the memory for the
// large staging the output is staged in small blocks, never refused, and
// the file gets the same bytes.
TEST_P(FileFormFill, GivesTheSameBytesWithoutTheLargeStaging) {
  const Shape& shape = GetParam();
  FakePlatform os;
  // The template's buffer is the first allocation, the large staging the
  // second, where the output needs one.
  os.Script({.call = FakeCall::Allocate, .nth = 2});
  os.SetContent(shape.content);
  os.argument_value = shape.value;
  EXPECT_EQ(FillTemplateFile(os), ExitStatus::Filled);
  EXPECT_TRUE(os.Content() == ExpectedFill(shape.content, shape.value).filled);
  for (const FakeCallRecord& write : os.Writes()) EXPECT_LE(write.a, std::int64_t{kBlock});
  EXPECT_EQ(os.live_allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileFormFill, ::testing::ValuesIn(kShapes), ByName());

// Fills `content` (`filled` is its fill, `set_up` gives the settings) once
// to learn its writes, plain and gathered (where the file's units are in
// the machine's order, `gathers`), then with the first write failing, the
// second failing or falling short by 3 bytes, the first gathered write
// failing or taking half its bytes, and the last taking nothing: each
// time the report names the output's byte where the file's new bytes end
// (the bytes the writes before took, and what the one that broke took
// itself), and the file holds the output up to there.
void ExpectABreakNamesTheByteTheFileHolds(const std::string& content, const std::string& filled,
                                          void (*set_up)(FakePlatform&), std::size_t least_writes,
                                          bool gathers) {
  std::vector<std::int64_t> writes;
  std::vector<FakeCallRecord> records;
  {
    FakePlatform os;
    os.SetContent(content);
    os.argument_value = u"value";
    set_up(os);
    ASSERT_EQ(FillTemplateFile(os), ExitStatus::Filled);
    for (const FakeCallRecord& write : os.Writes()) writes.push_back(write.a);
    records = os.Writes();
  }
  ASSERT_GE(writes.size(), least_writes);
  EXPECT_LE(*std::max_element(writes.begin(), writes.end()), std::int64_t{kBlock});
  const auto before = [&](std::size_t nth) {
    return std::accumulate(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(nth - 1),
                           std::int64_t{0});
  };
  struct Case {
    const char* name;
    FakeRule rule;
    std::int64_t byte;
    const char* why;
  };
  std::vector<Case> cases = {
      {"FirstWriteFails",
       AtWrite(records, 1, {.mode = FakeMode::Fail, .error = kFakeErrorDiskFull}), 0,
       "fake: disk full"},
      {"SecondWriteFails",
       AtWrite(records, 2, {.mode = FakeMode::Fail, .error = kFakeErrorDiskFull}), before(2),
       "fake: disk full"},
      {"SecondWriteShort", AtWrite(records, 2, {.mode = FakeMode::Short, .amount = 3}),
       before(2) + 3, "the file took fewer bytes than a write gave it"},
      {"LastWriteTakesNothing", AtWrite(records, writes.size(), {.mode = FakeMode::Zero}),
       before(writes.size()), "the file took fewer bytes than a write gave it"},
  };
  // The first gathered write failing, and taking half its runs' bytes: a
  // short write that may end within any of its runs.
  const auto gathered = std::find_if(records.begin(), records.end(), [](const FakeCallRecord& r) {
    return r.call == FakeCall::WriteGathered;
  });
  EXPECT_EQ(gathered != records.end(), gathers);
  if (gathered != records.end()) {
    const auto nth = static_cast<std::size_t>(gathered - records.begin()) + 1;
    cases.push_back({"GatheredWriteFails",
                     AtWrite(records, nth, {.mode = FakeMode::Fail, .error = kFakeErrorDiskFull}),
                     before(nth), "fake: disk full"});
    cases.push_back(
        {"GatheredWriteTakesHalf", AtWrite(records, nth, {.mode = FakeMode::Short, .amount = -1}),
         before(nth) + writes[nth - 1] / 2, "the file took fewer bytes than a write gave it"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.Script(c.rule);
    os.SetContent(content);
    os.argument_value = u"value";
    set_up(os);
    os.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(os), ExitStatus::WriteFailed);
    ASSERT_EQ(os.reports.size(), 1u);
    const std::string& line = os.reports.front();
    EXPECT_NE(line.find("damaged (2): write: a write failed at byte " + std::to_string(c.byte) +
                        " of the output: " + c.why),
              std::string::npos)
        << line;
    EXPECT_TRUE(os.Content().compare(0, static_cast<std::size_t>(c.byte), filled, 0,
                                     static_cast<std::size_t>(c.byte)) == 0)
        << "the file does not hold the output up to the byte named";
    EXPECT_EQ(os.open_handles(), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }
}

// The output of a template over two and a half mebibytes goes out in large
// writes, gathered and plain, and a break names the byte the file holds.
TEST(FileFormWrite, ABreakNamesTheByteTheFileHolds) {
  const std::string content =
      "a=%S\r\n" + Lines(15000, 98, "\r\n") + "b=100%%\n" + Lines(11000, 98, "\r\n");
  ExpectABreakNamesTheByteTheFileHolds(
      content, ExpectedFill(content, u"value").filled, [](FakePlatform&) {}, 3, true);
}

// The read keeps the place of every `%` of a large file, in order, from the
// stretches its scan said held one; past the room of its block, or
// without the block, it keeps those of the stretches before, and the
// places reach no further.
TEST(FileFormRead, KeepsThePercentPlacesOfALargeFile) {
  const std::string dense = Repeat("%", static_cast<int>(kStretch / 8));
  struct Case {
    const char* name;
    std::string content;
    bool block_refused;
    std::size_t kept_to;  // SIZE_MAX: the whole file
  };
  const Case cases[] = {
      {"EveryStretch", Repeat(Lines(40, 98, "\r\n") + "p=5%%%ls\r\n", 300), false, SIZE_MAX},
      {"OneInTheLastStretch", At(3 * kStretch + 7, "a", "%d"), false, SIZE_MAX},
      {"NoneAtAll", Lines(3000, 98, "\r\n"), false, SIZE_MAX},
      {"TooSmallToKeepThem", At(kStretch - 10, "%S", "%%"), false, 0},
      {"BlockRefused", At(kStretch + 10, "x", "%S"), true, kStretch},
      {"MoreThanTheBlockHolds", At(kStretch, "%S", dense) + dense + Lines(2000, 98, "\r\n"), false,
       kStretch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.SetContent(c.content);
    // The places' block is the read's one allocation.
    if (c.block_refused) os.Script({.call = FakeCall::Allocate});
    FillFile record;
    FillFile* file = OpenFillFile(os, kFakePath, record, nullptr);
    ASSERT_NE(file, nullptr);
    const std::int32_t measured = MeasureFile(file);
    ASSERT_EQ(measured, static_cast<std::int32_t>(c.content.size()));
    std::vector<std::uint8_t> buffer(c.content.size() + 1024);
    const TextRead<std::uint8_t> read = ReadWholeFile(file, buffer.data(), measured);
    ASSERT_EQ(read.coverage, ReadCoverage::Whole);
    const std::size_t kept_to = c.kept_to == SIZE_MAX ? c.content.size() : c.kept_to;
    EXPECT_EQ(read.places.to, static_cast<std::int64_t>(kept_to));
    std::vector<std::int32_t> expected;
    for (std::size_t at = c.content.find('%'); at < kept_to; at = c.content.find('%', at + 1)) {
      expected.push_back(static_cast<std::int32_t>(at));
    }
    const std::vector<std::int32_t> kept(read.places.at, read.places.at + read.places.count);
    EXPECT_EQ(kept, expected);
    os.Release(read.places.at);
    EXPECT_EQ(CloseFillFile(file), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }
}

// A writer told not to gather stages every stretch: each of its writes is
// one plain write, and the file gets the same bytes as from one that
// gathers.
TEST(FileFormWrite, AWriterThatDoesNotGatherMakesPlainWritesOfTheSameBytes) {
  const std::string content =
      "a=%S\r\n" + Lines(15000, 98, "\r\n") + "b=100%%\n" + Lines(11000, 98, "\r\n");
  const std::string filled = ExpectedFill(content, u"value").filled;
  for (const bool gathers : {true, false}) {
    SCOPED_TRACE(gathers ? "gathers" : "does not gather");
    FakePlatform os;
    os.SetContent(content);
    FillFile record;
    FillFile* file = OpenFillFile(os, kFakePath, record, nullptr);
    ASSERT_NE(file, nullptr);
    const std::int32_t measured = MeasureFile(file);
    std::vector<std::uint8_t> buffer(content.size() + 1024);
    const TextRead<std::uint8_t> read = ReadWholeFile(file, buffer.data(), measured);
    ASSERT_EQ(read.coverage, ReadCoverage::Whole);
    ASSERT_TRUE(RewindFile(file));
    OutputWriter writer;
    writer.file = file;
    writer.template_start = read.units;
    writer.line_ends = &read.line_ends;
    writer.output_length = static_cast<std::int64_t>(filled.size());
    writer.gathers = gathers;
    EXPECT_GE(FormatTemplateSpan(writer, read.units, static_cast<std::size_t>(read.size), u"value"),
              0);
    EXPECT_TRUE(FinishOutputWrite(writer));
    EXPECT_EQ(os.CountOf(FakeCall::WriteGathered) > 0, gathers);
    for (const FakeCallRecord& write : os.Writes()) EXPECT_LE(write.a, std::int64_t{kBlock});
    EXPECT_TRUE(os.Content() == filled);
    os.Release(read.places.at);
    EXPECT_EQ(CloseFillFile(file), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }
}

// Refusals name the place of the byte or directive in the file's lines and
// columns, CR LF pairs and all, as the text read would.
TEST(FileFormRead, RefusalsNameThePlaceAsText) {
  struct Case {
    const char* name;
    std::string content;
    const char* place;
  };
  const Case cases[] = {
      {"ZeroAfterPairs", "a\r\nb\r\r\ncd\0e"s, "line 3, column 3"},
      {"EndMarkAfterALoneCr",
       "a\rb\r\nc\x1A"
       "d\r\n",
       "line 2, column 2"},
      {"ZeroBeforeAnEndMark", "a\r\n\0\x1A\r\n"s, "line 2, column 1"},
      {"DirectiveAfterAStretch", At(kStretch + 5, "a\r\n", "\r\n  %d"), "line 3, column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform os;
    os.SetContent(c.content);
    os.argument_value = u"v";
    os.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(os), ExitStatus::Refused);
    ASSERT_EQ(os.reports.size(), 1u);
    EXPECT_NE(os.reports.front().find(c.place), std::string::npos) << os.reports.front();
    EXPECT_TRUE(os.Content() == c.content);
  }
}

// --- UTF-16 files ---------------------------------------------------------------

// The map's stretches in a UTF-16 file's units.
constexpr std::size_t kStretchUnits = kFileFormStretch / 2;

// A UTF-16 file's text (after its mark): `head`, then plain units up to
// unit `at` of the file (the mark is its unit 0), then `tail`.
std::u16string UnitsAt(std::size_t at, const std::u16string& head, const std::u16string& tail) {
  std::u16string text = head;
  text.resize(at - 1, u'x');
  return text + tail;
}

std::u16string UnitLines(std::size_t count, std::size_t width, const std::u16string& end) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) text += std::u16string(width, u'y') + end;
  return text;
}

struct UnitShape {
  const char* name;
  std::u16string text;  // after the mark
  std::u16string value;
};

const UnitShape kUnitShapes[] = {
    {"SmallWithEveryLineEnd", u"a=%ls\r\nb\nc\rd\r\r\ne\r\n\u0D0A\u0A0D", u"v\n"},
    {"PairAcrossAStretchEdge", UnitsAt(kStretchUnits - 1, u"v=%ls\r\n", u"\r\nz\r\n"), u"value"},
    {"PairAcrossTheSecondStretchEdge", UnitsAt(2 * kStretchUnits - 1, u"v=%ls\n", u"\r\nz\r\n"),
     u"value"},
    {"LoneLineFeedAtAStretchEdge", UnitsAt(kStretchUnits, u"v=%ls\r\n", u"\nz\r\n"), u"value"},
    {"LoneLineFeedBeforeAStretchEdge", UnitsAt(kStretchUnits - 1, u"v=%ls\r\n", u"\nz\r\n"),
     u"value"},
    {"CrCrLfAcrossAStretchEdge", UnitsAt(kStretchUnits - 2, u"v=%ls\r\n", u"\r\r\nz"), u"value"},
    {"LongCrLfStretchWithOneLoneLineFeed",
     u"v=%ls\r\n" + UnitLines(8000, 98, u"\r\n") + u"lone\n" + UnitLines(8000, 98, u"\r\n"),
     u"1.2.3"},
    {"LongLineFeedStretch", u"v=%ls\n" + UnitLines(7000, 98, u"\n"), u"1.2.3"},
    {"DirectivesPastTheFirstBlock",
     u"v=%ls\r\n" + UnitLines(6000, 98, u"\r\n") + u"p=100%%\n\U0001F600" +
         UnitLines(7000, 98, u"\r\n") + u"end",
     u"value\r\n"},
};

class FileFormUnitFill : public ::testing::TestWithParam<UnitShape> {};

// Each shape in both byte orders against the UTF-16 model; a little-endian
// file's long stretches go out straight from the buffer, a big-endian
// file's are staged and swapped.
TEST_P(FileFormUnitFill, GivesTheModelsBytes) {
  const UnitShape& shape = GetParam();
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    SCOPED_TRACE(order == ModelByteOrder::Little ? "little-endian" : "big-endian");
    const std::string content = Utf16File(shape.text, order);
    FakePlatform os;
    os.SetContent(content);
    os.argument_value = shape.value;
    os.settings[kEncodingSetting] = Native("utf-16");
    EXPECT_EQ(FillTemplateFile(os), ExitStatus::Filled);
    const FillOutcome expected = ExpectedUtf16Fill(content, shape.value);
    ASSERT_FALSE(expected.refused);
    EXPECT_TRUE(os.Content() == expected.filled) << "the file's bytes differ from the model's";
    for (const std::int64_t size : os.SizesOf(FakeCall::WriteBytes)) {
      EXPECT_LE(size, std::int64_t{kBlock});
      EXPECT_EQ(size % 2, 0) << "a write of half a unit";
    }
    EXPECT_EQ(os.open_handles(), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }
}

// Reads that the platform breaks off within a unit, and no memory for the
// large staging: the same bytes.
TEST_P(FileFormUnitFill, GivesTheSameBytesWithShortReadsAndNoLargeStaging) {
  const UnitShape& shape = GetParam();
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    SCOPED_TRACE(order == ModelByteOrder::Little ? "little-endian" : "big-endian");
    const std::string content = Utf16File(shape.text, order);
    FakePlatform os;
    os.Script({.call = FakeCall::Allocate, .nth = 2});
    os.Script({.call = FakeCall::ReadBytes, .mode = FakeMode::Short, .amount = 65537, .times = -1});
    os.SetContent(content);
    os.argument_value = shape.value;
    os.settings[kEncodingSetting] = Native("utf-16");
    EXPECT_EQ(FillTemplateFile(os), ExitStatus::Filled);
    EXPECT_TRUE(os.Content() == ExpectedUtf16Fill(content, shape.value).filled);
    EXPECT_EQ(os.live_allocations(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileFormUnitFill, ::testing::ValuesIn(kUnitShapes), ByName());

// A UTF-16 file's write that fails or falls short names the output's byte,
// in bytes (within a unit too), where the file's new bytes end, in either
// byte order.
TEST(FileFormUnitWrite, ABreakNamesTheByteTheFileHolds) {
  const std::u16string text =
      u"a=%S\r\n" + UnitLines(8000, 98, u"\r\n") + u"b=100%%\n" + UnitLines(6000, 98, u"\r\n");
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    SCOPED_TRACE(order == ModelByteOrder::Little ? "little-endian" : "big-endian");
    const std::string content = Utf16File(text, order);
    ExpectABreakNamesTheByteTheFileHolds(
        content, ExpectedUtf16Fill(content, u"value").filled,
        [](FakePlatform& os) { os.settings[kEncodingSetting] = Native("utf-16"); }, 3,
        order == ModelByteOrder::Little);
  }
}

}  // namespace
