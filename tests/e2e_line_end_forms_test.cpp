// Every line-end form the build has and this processor runs, forced through
// the whole program with FILLTEMPLATE_LINE_END_FORM: a file of mixed line
// ends comes out the same, byte for byte, under each, and a name no form has
// leaves the program as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "stream/line_ends/forms.h"
#include "tests/support/program_fixture.h"
#include "tests/support/random_text.h"
#include "tests/support/real_files.h"
#include "tests/support/text_model.h"
#include "tests/support/utf16_model.h"

namespace {

constexpr const char* kFormVariable = "FILLTEMPLATE_LINE_END_FORM";

// A template of mixed line ends over many blocks: sparse and dense runs of
// CR, LF, CR LF and CR CR LF, blank CR LF lines, and `%%` among them, with
// long stretches of CR LF lines (which go back as they were read) and of LF
// lines (which are staged) between them, so that the read's stretches and
// the writes' blocks end in every kind of run.
std::string MixedTemplate() {
  std::mt19937 random(2026);
  std::string text = "version=%ls\r\n";
  for (int part = 0; part < 60; ++part) {
    if (part == 20) {
      for (int line = 0; line < 9000; ++line) text += "key" + std::to_string(line) + " = value\r\n";
    }
    if (part == 40) {
      for (int line = 0; line < 5000; ++line) text += "key" + std::to_string(line) + " = value\n";
    }
    ByteMix mix;
    mix.line_ends = part % 3 == 0 ? 600 : 25;
    mix.noted_byte = '%';  // with no `%` among the random bytes (mix.noted 0)
    text += RandomText(random, 2000 + 37 * static_cast<std::size_t>(part), mix);
    text += part % 4 == 0 ? std::string(300, '\n') : "100%% sure\r\n\r\n";
  }
  return text;
}

// What the fill writes: the value in place of the directive, `%%` as `%`,
// the text read as text and written as text.
std::string ExpectedFill(const std::string& content, const std::string& value) {
  std::string read = ModelRead(content);
  read.replace(read.find("%ls"), 3, value);
  for (std::size_t at = read.find("%%"); at != std::string::npos; at = read.find("%%", at + 1)) {
    read.erase(at, 1);
  }
  return ModelWrite(read);
}

class LineEndFormsProgramTest : public ProgramTest {
 protected:
  void TearDown() override {
    SetEnvironment(kFormVariable, "");
    SetEnvironment("FILLTEMPLATE_ENCODING", "");
  }
};

TEST_F(LineEndFormsProgramTest, EveryFormFillsMixedLineEndsAlike) {
  const std::string content = MixedTemplate();
  const std::string expected = ExpectedFill(content, "1.2.3");
  ASSERT_EQ(std::count(content.begin(), content.end(), '%'), 1 + 2 * 45);
  for (const LineEndForm& form : LineEndForms()) {
    if (!LineEndFormRuns(form)) {
      std::printf("note: this processor does not run the %s forms; not run\n", form.name);
      continue;
    }
    SCOPED_TRACE(form.name);
    SetEnvironment(kFormVariable, form.name);
    ASSERT_EQ(Fill(content, "1.2.3"), 0);
    EXPECT_TRUE(after == expected) << "the filled file differs";
  }
}

// The same mixed template as a UTF-16 file in either byte order, with
// units whose bytes look like line ends among its text: every form, with
// its own 16-bit path or the one it hands 16-bit units to, fills it alike.
TEST_F(LineEndFormsProgramTest, EveryFormFillsUtf16FilesAlike) {
  std::u16string text;
  for (const char byte : MixedTemplate()) text.push_back(static_cast<unsigned char>(byte));
  for (std::size_t at = 500; at < text.size(); at += 997) text[at] = at % 2 == 0 ? 0x0D0A : 0x0A0D;
  SetEnvironment("FILLTEMPLATE_ENCODING", "utf-16");
  for (const ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big}) {
    const std::string content = Utf16File(text, order);
    const FillOutcome expected = ExpectedUtf16Fill(content, u"1.2.3");
    ASSERT_FALSE(expected.refused);
    for (const LineEndForm& form : LineEndForms()) {
      if (!LineEndFormRuns(form)) continue;
      SCOPED_TRACE(form.name);
      SetEnvironment(kFormVariable, form.name);
      ASSERT_EQ(Fill(content, "1.2.3"), 0);
      EXPECT_TRUE(after == expected.filled) << "the filled file differs";
    }
  }
}

// A name that no form of this build has, or one the processor does not
// run, is refused before the file is opened, as any setting's bad value.
TEST_F(LineEndFormsProgramTest, AFormNameThisProgramCannotRunIsRefused) {
  const std::string content = MixedTemplate();
  std::vector<std::string> names = {"sve", "AVX2", "sse2 ", "x", "avx512"};
  for (const LineEndForm& form : LineEndForms()) {
    if (!LineEndFormRuns(form)) names.emplace_back(form.name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    SetEnvironment(kFormVariable, name.c_str());
    ASSERT_EQ(Fill(content, "v"), 1);
    ASSERT_TRUE(after == content);
  }
}

}  // namespace
