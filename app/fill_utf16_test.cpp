// Fills under FILLTEMPLATE_ENCODING=utf-16 over the scripted platform, held
// to the model (tests/support/utf16_model.h) in both byte orders, with reads
// that the platform breaks off anywhere; the report's words and places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fill_template_file.h"
#include "tests/fake_platform.h"
#include "tests/support/case_names.h"
#include "tests/support/sample_text.h"
#include "tests/support/utf16_model.h"

namespace {

struct Utf16Case {
  const char* name;
  std::u16string text;   // the file's text after its mark
  std::u16string value;  // the value's units
  // The reason the report names: "written" for a fill.
  const char* reason = "written";
  std::int64_t read_limit = 0;  // the most bytes one platform read gives; 0: no limit
  const char* extra = "";       // bytes after the file's units (an odd end)
  bool no_mark = false;         // the text without the mark before it
};

std::string FileOf(const Utf16Case& c, ModelByteOrder order) {
  const std::string units = c.no_mark ? ModelBytes(c.text, order) : Utf16File(c.text, order);
  return units + c.extra;
}

// The report's reason name, from its line.
std::string ReasonNameOf(const std::string& line) {
  const std::size_t outcome = line.find("): ");
  if (outcome == std::string::npos) return line;
  const std::size_t from = outcome + 3;
  return line.substr(from, line.find(':', from) - from);
}

std::u16string Repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

const Utf16Case kCases[] = {
    {"CrLfLinesAndAValue", u"v=%ls\r\nend\r\n", u"1.2.3.4"},
    {"LfLinesGetTheirCr", u"a\nb=%ls\n", u"x"},
    {"LfAfterACr", u"a\r\r\nb%ls\r", u"x"},
    {"LfInTheValue", u"[%ls]\r\n", u"x\ny"},
    {"CrLfSplitAcrossReads", u"ab\r\ncd%ls\r\n", u"v", "written", 8},
    {"UnitSplitAcrossReads", u"ab\r\ncd%ls\r\n", u"v", "written", 5},
    {"EveryUnitSplit", u"\u00e9\r\n%ls\u20ac\r\n", u"v", "written", 3},
    {"PairAcrossReads", u"x\U0001F600y%ls", u"v", "written", 6},
    {"PairSplitWithinAUnit", u"x\U0001F600y%ls", u"v", "written", 7},
    {"PairAcrossTheStreamBlock", Repeated(u'a', 4094) + u"\U0001F600%ls\r\n", u"v"},
    {"PairAcrossTheStaging", Repeated(u'\n', 2600) + u"\U0001F600%ls\n", u"v"},
    {"WidthCountsCharacters", u"[%-4ls]", u"\U0001F600\u00e9"},
    {"ZeroPaddedWidth", u"[%04S]", u"\U0001F600\u00e9"},
    {"PrecisionTakesAPairWhole", u"[%.1ls]", u"\U0001F600\u00e9"},
    {"WidthAndPrecision", u"[%4.2ls]", u"\U0001F600\u00e9x"},
    {"NarrowWritesStorageBytesAsUnits", u"[%s]", u"ab"},
    {"NarrowWithPrecision", u"[%.1hS]", u"\u0141b"},
    {"PercentBeforeAWideUnit", u"%\u00e9%\U0001F600%%%ls", u"v"},
    {"UnpairedSurrogatesOutsideDirectives",
     u"a\xD800"
     u"b%ls\xDC00",
     u"v"},
    {"UnitsThatLookLikeLineEndsAndMarks", u"\u0D0A\u0A0D\u041A\u2525\u0100%ls\u0D0A", u"v"},
    {"FinalEndMarkRemoved", u"a=%ls\x1a", u"v"},
    {"MarkAlone", u"", u"v"},
    {"MarkAndEndMark", u"\x1a", u"v"},
    {"EndMarkInside",
     u"a\x1a"
     u"b%ls",
     u"v", "end-mark"},
    {"ZeroUnit", std::u16string(u"a\0b%ls", 6), u"v", "zero-byte"},
    {"UnpairedSurrogateInTheValue", u"[%ls]", u"a\xD800", "value-unit"},
    {"UnpairedSurrogatePastThePrecision", u"[%.1ls]", u"x\xD800", "value-unit"},
    {"OtherConversion", u"%ls %d", u"v", "directive"},
    {"OddLength", u"a=%ls", u"v", "odd-length", 0, "x"},
    {"NoMark", u"a=%ls", u"v", "no-byte-order-mark", 0, "", true},
    {"Empty", u"", u"v", "no-byte-order-mark", 0, "", true},
    {"OneByte", u"", u"v", "no-byte-order-mark", 0, "\xFF", true},
};

class Utf16Fill : public ::testing::TestWithParam<Utf16Case> {};

// Each case in both byte orders: the status and the file as the model has
// them, and the reason the report names.
TEST_P(Utf16Fill, AgreesWithTheModel) {
  const Utf16Case& c = GetParam();
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    SCOPED_TRACE(order == ModelByteOrder::Little ? "little-endian" : "big-endian");
    const std::string content = FileOf(c, order);
    const FillOutcome expected = ExpectedUtf16Fill(content, c.value);
    FakePlatform fake;
    fake.SetContent(content);
    fake.argument_value = c.value;
    fake.settings[kEncodingSetting] = Native("utf-16");
    fake.settings[kReportSetting] = {'-'};
    if (c.read_limit > 0) {
      fake.Script({.call = FakeCall::ReadBytes,
                   .mode = FakeMode::Short,
                   .amount = c.read_limit,
                   .times = -1});
    }
    const ExitStatus status = FillAndReport(fake);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(ReasonNameOf(fake.reports.front()), c.reason) << fake.reports.front();
    EXPECT_EQ(status, expected.refused ? ExitStatus::Refused : ExitStatus::Filled);
    EXPECT_EQ(fake.Content(), expected.refused ? expected.after_open : expected.filled);
    if (expected.refused) {
      EXPECT_EQ(fake.CountOf(FakeCall::WriteBytes), 0);
    }
    EXPECT_EQ(fake.open_handles(), 0);
    EXPECT_EQ(fake.live_allocations(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Fill, ::testing::ValuesIn(kCases), ByName());

// The model's own worked examples, so that the fills above are held to
// bytes written out by hand too.
TEST(Utf16Model, WorkedExamples) {
  const std::string file = std::string("\xFF\xFE", 2) + std::string("%\0l\0s\0\n\0", 8);
  const FillOutcome filled = ExpectedUtf16Fill(file, u"\u00e9");
  EXPECT_EQ(filled.filled, std::string("\xFF\xFE\xE9\0\r\0\n\0", 8));
  EXPECT_EQ(filled.output_size, 8);
  const FillOutcome big = ExpectedUtf16Fill(Utf16File(u"a%ls", ModelByteOrder::Big), u"\U0001F600");
  EXPECT_EQ(big.filled, std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8));
}

// The report under utf-16: places in characters (the mark is no column, a
// pair is one), a zero unit named as one, and the two refusals of the file.
TEST(Utf16Report, LinesSayWhatAndWhere) {
  const struct {
    const char* name;
    std::string content;
    std::u16string value;
    std::string line;
  } cases[] = {
      {"DirectiveAfterAPair", Utf16File(u"k\r\n\U0001F600\u00e9%5d", ModelByteOrder::Little), u"v",
       "refused (1): directive: line 2, column 3: %5d takes an argument other than a string, "
       "which the tool does not have"},
      {"DirectiveOnTheFirstLine", Utf16File(u"%.*ls", ModelByteOrder::Big), u"v",
       "refused (1): directive: line 1, column 1: %.*ls takes its precision from an argument the "
       "tool does not have"},
      {"ZeroUnit", Utf16File(std::u16string(u"ab\0", 3), ModelByteOrder::Little), u"v",
       "refused (1): zero-byte: line 1, column 3: a zero unit (U+0000; the file may be binary)"},
      {"UnpairedSurrogate", Utf16File(u"\r\n=%ls", ModelByteOrder::Little), u"\xDC00",
       "refused (1): value-unit: line 2, column 2: %ls cannot write U+DC00 of the value: the "
       "value holds an unpaired surrogate"},
      {"NoMark", "a\0=\0", u"v",
       "refused (1): no-byte-order-mark: FILLTEMPLATE_ENCODING=utf-16, but the file does not "
       "start with a UTF-16 byte order mark (FF FE or FE FF)"},
      {"OddLength", std::string("\xFE\xFF\0a\0", 5), u"v",
       "refused (1): odd-length: FILLTEMPLATE_ENCODING=utf-16, but the file holds an odd number "
       "of bytes (half a UTF-16 unit at its end)"},
      {"Filled", Utf16File(u"%ls\n", ModelByteOrder::Little), u"ab",
       "filled (0): written: 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.SetContent(c.content);
    fake.argument_value = c.value;
    fake.settings[kEncodingSetting] = Native("UTF16");
    fake.settings[kReportSetting] = {'-'};
    FillAndReport(fake);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front(), "filltemplate: template.txt: " + c.line);
  }
}

// Under the default setting a file that starts with a UTF-16 mark and holds
// a zero byte is refused as before, with the words that would read it.
TEST(Utf16Report, ZeroByteAfterAMarkPointsToTheSetting) {
  const struct {
    const char* name;
    std::string content;
    const char* setting;
    std::string words;
  } cases[] = {
      {"LittleEndianUnset", Utf16File(u"a=%ls", ModelByteOrder::Little), "",
       "line 1, column 4: a zero byte (the file may be UTF-16 or binary); it starts with a UTF-16 "
       "byte order mark: set FILLTEMPLATE_ENCODING=utf-16"},
      {"BigEndianUtf8", Utf16File(u"a=%ls", ModelByteOrder::Big), "utf-8",
       "line 1, column 3: a zero byte (the file may be UTF-16 or binary); it starts with a UTF-16 "
       "byte order mark: set FILLTEMPLATE_ENCODING=utf-16"},
      {"NoMark", std::string("a\0", 2), "latin1",
       "line 1, column 2: a zero byte (the file may be UTF-16 or binary)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.SetContent(c.content);
    fake.settings[kEncodingSetting] = Native(c.setting);
    fake.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports.front(),
              "filltemplate: template.txt: refused (1): zero-byte: " + c.words);
    EXPECT_EQ(fake.Content(), c.content);
  }
}

// Without the setting, a file that starts with a UTF-16 mark and holds a
// zero byte is refused before anything is removed: the last character of
// one whose last byte is 1A (U+041A big-endian, U+1A41 little-endian) stays,
// and the run the refusal advises fills the file whole.
TEST(Utf16Open, FileReadAsBytesKeepsItsLastUnitForTheAdvisedRun) {
  const struct {
    const char* name;
    std::u16string text;
    ModelByteOrder order;
  } cases[] = {
      {"CyrillicKaBigEndian", u"a=%ls\u041A", ModelByteOrder::Big},
      {"LatinEWithCaronBigEndian", u"a=%ls\r\n\u011A", ModelByteOrder::Big},
      {"FullwidthColonBigEndian", u"a=%ls\uFF1A", ModelByteOrder::Big},
      {"BugineseLittleEndian", u"a=%ls\u1A01", ModelByteOrder::Little},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = Utf16File(c.text, c.order);
    ASSERT_EQ(content.back(), '\x1a');
    for (const char* setting : {"", "latin1", "utf-8"}) {
      SCOPED_TRACE(setting);
      FakePlatform fake;
      fake.SetContent(content);
      fake.argument_value = u"v";
      fake.settings[kEncodingSetting] = Native(setting);
      fake.settings[kReportSetting] = {'-'};
      EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
      ASSERT_EQ(fake.reports.size(), 1u);
      EXPECT_NE(fake.reports.front().find("zero-byte: "), std::string::npos)
          << fake.reports.front();
      EXPECT_NE(fake.reports.front().find("set FILLTEMPLATE_ENCODING=utf-16"), std::string::npos);
      EXPECT_EQ(fake.Content(), content);
      EXPECT_EQ(fake.CountOf(FakeCall::SetEnd), 0);
    }
    FakePlatform advised;
    advised.SetContent(content);
    advised.argument_value = u"v";
    advised.settings[kEncodingSetting] = Native("utf-16");
    EXPECT_EQ(FillTemplateFile(advised), ExitStatus::Filled);
    EXPECT_EQ(advised.Content(), ExpectedUtf16Fill(content, u"v").filled);
    EXPECT_EQ(advised.Content().back(), '\x1a');
  }
}

// The mark and the length are looked at before anything is removed: a
// final 1A of a file refused for them stays, and the lock is given back.
TEST(Utf16Open, RefusalsComeBeforeTheEndMarkIsRemoved) {
  for (const std::string& content :
       {std::string("a\0\x1a\0", 4), std::string("\xFF\xFE\x1a\0\x1a", 5)}) {
    FakePlatform fake;
    fake.SetContent(content);
    fake.settings[kEncodingSetting] = Native("utf-16");
    EXPECT_EQ(FillTemplateFile(fake), ExitStatus::Refused);
    EXPECT_EQ(fake.Content(), content);
    EXPECT_EQ(fake.CountOf(FakeCall::SetEnd), 0);
    EXPECT_FALSE(fake.LockHeld());
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

// A device or a pipe has no mark to read without taking it from the data.
TEST(Utf16Open, DevicesAndPipesAreRefused) {
  for (const std::uint32_t type : {kFileTypeChar, kFileTypePipe}) {
    FakePlatform fake;
    fake.SetContent(Utf16File(u"a", ModelByteOrder::Little));
    fake.file_type = type;
    fake.settings[kEncodingSetting] = Native("utf-16");
    fake.settings[kReportSetting] = {'-'};
    EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(ReasonNameOf(fake.reports.front()), "no-byte-order-mark");
    EXPECT_EQ(fake.CountOf(FakeCall::ReadBytes), 0);
  }
}

// Sizes count bytes: the room asked for, the cut, and the bytes written.
TEST(Utf16Limits, SizesCountBytes) {
  FakePlatform growing;
  growing.SetContent(Utf16File(u"v=%ls\n", ModelByteOrder::Little));
  growing.argument_value = u"\U0001F600x";
  growing.settings[kEncodingSetting] = Native("utf-16");
  EXPECT_EQ(FillTemplateFile(growing), ExitStatus::Filled);
  // mark, v, =, the pair, x, CR, LF: 8 units.
  EXPECT_EQ(growing.SizesOf(FakeCall::CheckRoom), std::vector<std::int64_t>{16});
  EXPECT_EQ(growing.SizesOf(FakeCall::Reserve), std::vector<std::int64_t>{16});

  FakePlatform shrinking;
  shrinking.SetContent(Utf16File(u"v=%.1ls and more\r\n", ModelByteOrder::Big));
  shrinking.argument_value = u"abc";
  shrinking.settings[kEncodingSetting] = Native("utf-16");
  EXPECT_EQ(FillTemplateFile(shrinking), ExitStatus::Filled);
  // mark, "v=a and more", CR, LF: 15 units.
  EXPECT_EQ(shrinking.SizesOf(FakeCall::SetEnd), std::vector<std::int64_t>{2 * 15});

  FakePlatform full;
  full.SetContent(Utf16File(u"%ls", ModelByteOrder::Little));
  full.argument_value = u"abcd";
  full.room_limit = 9;
  full.settings[kEncodingSetting] = Native("utf-16");
  EXPECT_EQ(FillTemplateFile(full), ExitStatus::Refused);
  EXPECT_EQ(full.Content(), Utf16File(u"%ls", ModelByteOrder::Little));
}

// A wide field that would make the output 2 GiB or more in bytes is
// refused by the dry run, though its units would still count.
TEST(Utf16Limits, OutputOfTwoGibibytesIsRefused) {
  FakePlatform fake;
  const std::string content = Utf16File(u"%1073741824ls", ModelByteOrder::Little);
  fake.SetContent(content);
  fake.argument_value = u"v";
  fake.settings[kEncodingSetting] = Native("utf-16");
  fake.settings[kReportSetting] = {'-'};
  EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
  ASSERT_EQ(fake.reports.size(), 1u);
  EXPECT_EQ(ReasonNameOf(fake.reports.front()), "output-too-large");
  EXPECT_EQ(fake.Content(), content);
}

}  // namespace

namespace {

// The output goes to the file in the writer's blocks, whose size is no
// promise: the file gets the model's bytes, in writes of at most a large
// block, the template's lone LFs each as CR LF.
TEST(Utf16Writes, TheFileGetsTheModelsBytesInLargeWrites) {
  std::u16string text = u"%ls";
  for (int i = 0; i < 1000; ++i) text += u"line\n";
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    FakePlatform fake;
    fake.SetContent(Utf16File(text, order));
    fake.argument_value = u"v";
    fake.settings[kEncodingSetting] = Native("utf-16");
    ASSERT_EQ(FillTemplateFile(fake), ExitStatus::Filled);
    std::int64_t written = 0;
    for (const std::int64_t size : fake.SizesOf(FakeCall::WriteBytes)) {
      EXPECT_LE(size, std::int64_t{1} << 20);
      EXPECT_EQ(size % 2, 0) << "a write of half a unit";
      written += size;
    }
    // mark + "v" + 1000 lines of 5 units, each LF as CR LF: 6002 units.
    EXPECT_EQ(written, 2 * 6002);
    EXPECT_EQ(fake.Content(), ExpectedUtf16Fill(Utf16File(text, order), u"v").filled);
  }
}

}  // namespace

namespace {

// A write that breaks off names the byte of the file where the output
// stops, in bytes, as for a file of bytes: the first write whole, then what
// the file took of the second, which may end within a unit.
TEST(Utf16Writes, AFailedWriteNamesTheByteWhereTheOutputStops) {
  std::u16string text = u"%ls";
  for (int i = 0; i < 1000; ++i) text += u"line\n";
  const std::string content = Utf16File(text, ModelByteOrder::Big);
  std::vector<std::int64_t> writes;
  {
    FakePlatform fake;
    fake.SetContent(content);
    fake.argument_value = u"v";
    fake.settings[kEncodingSetting] = Native("utf-16");
    ASSERT_EQ(FillTemplateFile(fake), ExitStatus::Filled);
    writes = fake.SizesOf(FakeCall::WriteBytes);
  }
  ASSERT_GE(writes.size(), 2u);
  FakePlatform fake;
  fake.SetContent(content);
  fake.argument_value = u"v";
  fake.settings[kEncodingSetting] = Native("utf-16");
  fake.settings[kReportSetting] = {'-'};
  fake.ShortCall(FakeCall::WriteBytes, 2, 101);
  EXPECT_EQ(FillAndReport(fake), ExitStatus::WriteFailed);
  ASSERT_EQ(fake.reports.size(), 1u);
  const std::int64_t byte = writes[0] + 101;
  EXPECT_EQ(fake.reports.front(),
            "filltemplate: template.txt: damaged (2): write: a write failed at byte " +
                std::to_string(byte) +
                " of the output: the file took fewer bytes than a write gave it, with no error "
                "code");
  const std::string filled = ExpectedUtf16Fill(content, u"v").filled;
  EXPECT_EQ(fake.Content().substr(0, static_cast<std::size_t>(byte)),
            filled.substr(0, static_cast<std::size_t>(byte)));
}

}  // namespace
