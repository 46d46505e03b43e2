// The real program on UTF-16 files under FILLTEMPLATE_ENCODING=utf-16, as a
// Windows build script meets them: a resource script's VERSIONINFO filled
// in two stages, a registry export, a big-endian file, fills of one file at
// once, and each refusal with the file left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/utf16_model.h"

namespace {

class Utf16ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEnvironment("FILLTEMPLATE_ENCODING", "utf-16"); }
  void TearDown() override {
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    SetEnvironment("FILLTEMPLATE_REPORT", "");
  }

  // Runs the program on the file with `value`; its status, with nothing
  // printed unless a report was asked for.
  ProgramRun Fill(const std::string& value) { return RunProgram({file, value}); }

  ScratchDir dir;
  std::string file = dir.File("version.rc");
};

std::string Le(const std::u16string& text) { return Utf16File(text, ModelByteOrder::Little); }
std::string Be(const std::u16string& text) { return Utf16File(text, ModelByteOrder::Big); }

// A resource script as Visual Studio saves it: UTF-16 LE with its mark and
// CR LF line ends, non-ASCII text in its strings. The FILEVERSION is filled
// first; the FileVersion string's directive is written `%%ls` so that the
// first fill leaves `%ls` for the second, and the `%` of the comment `%%%%`
// so that it comes out of both as one.
std::u16string ResourceScript(const std::u16string& file_version,
                              const std::u16string& version_string, const std::u16string& percent) {
  return u"// 100" + percent +
         u" Contoso\u2122 resource script\r\n"
         u"#include <winver.h>\r\n"
         u"\r\n"
         u"VS_VERSION_INFO VERSIONINFO\r\n"
         u" FILEVERSION " +
         file_version +
         u"\r\n"
         u" PRODUCTVERSION 1,0,0,0\r\n"
         u" FILEFLAGSMASK 0x3fL\r\n"
         u" FILEOS VOS_NT_WINDOWS32\r\n"
         u" FILETYPE VFT_APP\r\n"
         u"BEGIN\r\n"
         u"  BLOCK \"StringFileInfo\"\r\n"
         u"  BEGIN\r\n"
         u"    BLOCK \"040904b0\"\r\n"
         u"    BEGIN\r\n"
         u"      VALUE \"CompanyName\", \"Contoso\u2122 \U0001F680\"\r\n"
         u"      VALUE \"FileDescription\", \"\u00DCbersetzer \u65E5\u672C\"\r\n"
         u"      VALUE \"FileVersion\", \"" +
         version_string +
         u"\"\r\n"
         u"      VALUE \"LegalCopyright\", \"\u00A9 2026 Contoso\"\r\n"
         u"    END\r\n"
         u"  END\r\n"
         u"  BLOCK \"VarFileInfo\"\r\n"
         u"  BEGIN\r\n"
         u"    VALUE \"Translation\", 0x409, 1200\r\n"
         u"  END\r\n"
         u"END\r\n";
}

TEST_F(Utf16ProgramTest, ResourceScriptFilledInTwoStages) {
  WriteFileBytes(file, Le(ResourceScript(u"%ls", u"%%ls", u"%%%%")));
  const ProgramRun first = Fill("1,2,3,4");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output, "");
  EXPECT_EQ(ReadFileBytes(file), Le(ResourceScript(u"1,2,3,4", u"%ls", u"%%")));

  const ProgramRun second = Fill("1.2.3.4");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, "");
  const std::string filled = ReadFileBytes(file);
  EXPECT_EQ(filled, Le(ResourceScript(u"1,2,3,4", u"1.2.3.4", u"%")));
  // The line as a resource compiler reads it, byte for byte.
  const std::string line = ModelBytes(u" FILEVERSION 1,2,3,4\r\n", ModelByteOrder::Little);
  EXPECT_NE(filled.find(line), std::string::npos);
}

// A registry export as regedit writes it, with a value beyond Latin-1.
TEST_F(Utf16ProgramTest, RegistryExport) {
  const auto reg = [](const std::u16string& version) {
    return u"Windows Registry Editor Version 5.00\r\n\r\n"
           u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Contoso]\r\n"
           u"\"Version\"=\"" +
           version +
           u"\"\r\n"
           u"\"InstallDir\"=\"C:\\\\Program Files\\\\Contoso \u00DCbersetzer\"\r\n\r\n";
  };
  file = dir.File("contoso.reg");
  WriteFileBytes(file, Le(reg(u"%ls")));
  EXPECT_EQ(Fill("2.0 \xCE\xB2 \xF0\x9F\x9A\x80").status, 0);  // 2.0 β 🚀
  EXPECT_EQ(ReadFileBytes(file), Le(reg(u"2.0 \u03B2 \U0001F680")));
}

// Big-endian, with LF lines that come back as CR LF, a width counted in
// characters and a final Ctrl-Z removed.
TEST_F(Utf16ProgramTest, BigEndianFile) {
  WriteFileBytes(file, Be(u"name=[%-5ls]\nend\n\x1a"));
  const ProgramRun run = Fill("caf\xC3\xA9\xF0\x9F\x98\x80");  // café😀
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(file), Be(u"name=[caf\u00E9\U0001F600]\r\nend\r\n"));
}

// Each refusal leaves the file's bytes and time as they were, and its
// report says why.
// A UTF-16 file filled without the setting keeps its last unit, though its
// last byte is 1A (U+041A big-endian, U+1A01 little-endian): the refusal
// comes before anything is removed, and the run it advises fills it whole.
TEST_F(Utf16ProgramTest, AdvisedRunFillsAFileWhoseLastByteIs1A) {
  for (const std::string& content : {Be(u"a=%ls\r\n\u041A"), Le(u"a=%ls\u1A01")}) {
    SCOPED_TRACE(testing::PrintToString(content));
    WriteFileBytes(file, content);
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    EXPECT_EQ(Fill("1.0").status, 1);
    EXPECT_EQ(ReadFileBytes(file), content);
    SetEnvironment("FILLTEMPLATE_ENCODING", "utf-16");
    EXPECT_EQ(Fill("1.0").status, 0);
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
    EXPECT_EQ(ReadFileBytes(file), ExpectedUtf16Fill(content, u"1.0").filled);
    EXPECT_EQ(ReadFileBytes(file).back(), '\x1a');
  }
}

TEST_F(Utf16ProgramTest, RefusalsLeaveTheFileAsItWas) {
  const struct {
    const char* name;
    const char* setting;
    std::string content;
    std::string report;  // the report's end, after the file's name
  } cases[] = {
      {"NoMark", "utf-16", ModelBytes(u"a=%ls\r\n", ModelByteOrder::Little),
       ": refused (1): no-byte-order-mark: FILLTEMPLATE_ENCODING=utf-16, but the file does not "
       "start with a UTF-16 byte order mark (FF FE or FE FF)"},
      {"Empty", "utf16", "",
       ": refused (1): no-byte-order-mark: FILLTEMPLATE_ENCODING=utf-16, but the file does not "
       "start with a UTF-16 byte order mark (FF FE or FE FF)"},
      {"OddLength", "UTF-16", Le(u"a=%ls\r\n") + "\x1a",
       ": refused (1): odd-length: FILLTEMPLATE_ENCODING=utf-16, but the file holds an odd "
       "number of bytes (half a UTF-16 unit at its end)"},
      {"ZeroUnit", "utf-16", Be(std::u16string(u"\u00E9\r\nx\0=%ls", 8)),
       ": refused (1): zero-byte: line 2, column 2: a zero unit (U+0000; the file may be "
       "binary)"},
      {"EndMarkInside", "utf-16", Le(u"\U0001F600%ls\x1a\r\n"),
       ": refused (1): end-mark: line 1, column 5: a Ctrl-Z (1A) before the end of the file"},
      {"DefaultSettingHint", "", Le(u"a=%ls\r\n"),
       ": refused (1): zero-byte: line 1, column 4: a zero byte (the file may be UTF-16 or "
       "binary); it starts with a UTF-16 byte order mark: set FILLTEMPLATE_ENCODING=utf-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnvironment("FILLTEMPLATE_ENCODING", c.setting);
    WriteFileBytes(file, c.content);
    SetOldModifiedTime(file);
    const std::int64_t time = ModifiedTime(file);
    SetEnvironment("FILLTEMPLATE_REPORT", "");
    EXPECT_EQ(Fill("1.0").status, 1);
    SetEnvironment("FILLTEMPLATE_REPORT", "-");
    const ProgramRun reported = Fill("1.0");
    EXPECT_EQ(reported.status, 1);
    EXPECT_EQ(reported.output.rfind("filltemplate: " + file + c.report, 0), 0u) << reported.output;
    EXPECT_EQ(ReadFileBytes(file), c.content);
    EXPECT_EQ(ModifiedTime(file), time);
  }
}

// Fills of one UTF-16 file at once take turns: the first fills the
// directive, the others find none and write the same bytes back.
TEST_F(Utf16ProgramTest, FillsOfOneFileTakeTurns) {
  std::u16string text = u"v=%ls\r\n";
  for (int i = 0; i < 3000; ++i) text += u"\u00E9l\u00E8ve \U0001F600 line\r\n";
  WriteFileBytes(file, Le(text));
  std::vector<StartedProgram> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(StartProgram({file, "7.7"}));
  for (StartedProgram& run : runs) EXPECT_EQ(WaitForProgram(run).status, 0);
  EXPECT_EQ(ReadFileBytes(file), ExpectedUtf16Fill(Le(text), u"7.7").filled);
}

}  // namespace
