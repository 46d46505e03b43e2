// The table of settings: every row's refusal as the report gives it, and
// the README's settings table, the manual page and --help held to the rows.
#include "app/setting_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_option.h"
#include "app/fill_template_file.h"
#include "tests/fake_platform.h"
#include "tests/support/sample_text.h"

namespace {

// Each value of a row, as its `values` list spells them.
std::vector<std::string> ValuesOf(const SettingRow& row) {
  std::vector<std::string> values;
  std::istringstream words(row.values);
  for (std::string word; words >> word;) values.push_back(word);
  return values;
}

std::set<std::string> Variables() {
  std::set<std::string> variables;
  for (const SettingRow& row : kSettingRows) variables.insert(row.variable);
  return variables;
}

// A value that no setting takes: a refusable setting refuses it, and the
// others take it (a path, a form's name that the program does not have).
TEST(SettingTable, EachRowRefusesOrTakesAnUnknownValue) {
  for (const SettingRow& row : kSettingRows) {
    SCOPED_TRACE(row.variable);
    FakePlatform fake;
    fake.SetContent("v=%ls\n");
    fake.argument_value = u"a";
    fake.settings[kReportSetting] = {'-'};
    fake.settings[row.variable] = Native("klingon\x01");
    const ExitStatus status = FillAndReport(fake);
    ASSERT_EQ(fake.reports.size(), 1u);
    if (row.refusal == nullptr) {
      EXPECT_EQ(status, ExitStatus::Filled) << fake.reports.front();
      EXPECT_EQ(fake.Content(), "v=a\r\n");
      continue;
    }
    // The value as given, its control character escaped; the file never opened.
    EXPECT_EQ(status, ExitStatus::Refused);
    EXPECT_EQ(fake.reports.front(),
              std::string("filltemplate: template.txt: refused (1): setting: ") + row.variable +
                  "=klingon\\x01: " + row.refusal);
    EXPECT_EQ(fake.CountOf(FakeCall::OpenExisting), 0);
    EXPECT_EQ(fake.arguments_released, 1);
  }
}

// Whether this program takes a value a row names: every one, but a line-end
// form that this build lacks or this processor does not run.
bool TakenHere(const SettingRow& row, const std::string& value) {
  if (std::string(row.variable) != "FILLTEMPLATE_LINE_END_FORM") return true;
  for (const LineEndForm& form : LineEndForms()) {
    if (value == form.name) return LineEndFormRuns(form);
  }
  return false;
}

// Every value a row names is one its parser takes, in any case where the
// row says so, and the refusal names at least one of them.
TEST(SettingTable, EveryValueNamedIsTaken) {
  const std::string form_before = LineEndFormInUse().name;
  for (const SettingRow& row : kSettingRows) {
    for (const std::string& value : ValuesOf(row)) {
      SCOPED_TRACE(std::string(row.variable) + "=" + value);
      RunSettings settings;
      const std::basic_string<PathChar> text = Native(value);
      EXPECT_EQ(row.parse(text.c_str(), settings), TakenHere(row, value));
    }
    if (row.refusal == nullptr) continue;
    bool named = false;
    for (const std::string& value : ValuesOf(row)) {
      named = named || std::string(row.refusal).find(value) != std::string::npos;
    }
    EXPECT_TRUE(named) << row.variable << ": " << row.refusal;
  }
  ASSERT_TRUE(ForceLineEndForm(form_before));
  // Unset: the defaults, and the line-end form left to the processor.
  RunSettings settings;
  for (const SettingRow& row : kSettingRows) EXPECT_TRUE(row.parse(nullptr, settings));
  EXPECT_EQ(settings.report, nullptr);
  EXPECT_EQ(settings.encoding, WideEncoding::Latin1);
}

// The report's destination is read before the command line, the others
// once the arguments are counted: a missing argument is reported, and an
// encoding that names nothing does not refuse --help or it.
TEST(SettingTable, ReadAtTheirTime) {
  FakePlatform fake;
  fake.argument_count = 1;
  fake.settings[kReportSetting] = {'-'};
  fake.settings[kEncodingSetting] = Native("klingon");
  EXPECT_EQ(FillAndReport(fake), ExitStatus::Refused);
  ASSERT_EQ(fake.reports.size(), 1u);
  EXPECT_NE(fake.reports.front().find(": arguments: "), std::string::npos) << fake.reports.front();

  RunSettings settings;
  FakePlatform both;
  both.settings[kReportSetting] = Native("fills.log");
  both.settings[kEncodingSetting] = Native("utf-8");
  EXPECT_EQ(ReadSettings(both, SettingTime::Start, settings).variable, nullptr);
  EXPECT_EQ(settings.report, Native("fills.log"));
  EXPECT_EQ(settings.encoding, WideEncoding::Latin1);
  EXPECT_EQ(ReadSettings(both, SettingTime::Arguments, settings).variable, nullptr);
  EXPECT_EQ(settings.encoding, WideEncoding::Utf8);
}

// --- the docs against the table ------------------------------------------------

std::string ReadPage(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return "";
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines from the heading `heading` (a whole line) to the next heading
// of the same level (`marker`: "## " in the README, "# " in the page).
std::vector<std::string> Section(const std::string& page, const std::string& heading,
                                 const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream text(page);
  bool inside = false;
  for (std::string line; std::getline(text, line);) {
    if (line == heading) {
      inside = true;
    } else if (inside && line.rfind(marker, 0) == 0) {
      break;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The spans between `open` and `close` marks on a line.
std::set<std::string> Spans(const std::string& line, char mark) {
  std::set<std::string> spans;
  for (std::size_t at = line.find(mark); at != std::string::npos;) {
    const std::size_t end = line.find(mark, at + 1);
    if (end == std::string::npos) break;
    spans.insert(line.substr(at + 1, end - at - 1));
    at = line.find(mark, end + 1);
  }
  return spans;
}

std::string Unescaped(std::string text) {
  for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
    text.erase(at, 1);
  }
  return text;
}

// The README's section "Settings and encodings": one table row or more for
// each setting, its variable in the first cell, and each value the row
// names as a `code` span in the value cells of its rows.
TEST(SettingTable, ReadmeTableHasEveryRow) {
  const std::string readme = ReadPage("FT_README");
  if (readme.empty()) GTEST_SKIP() << "FT_README names no README";
  std::map<std::string, std::set<std::string>> rows;  // variable -> the spans of its rows
  for (const std::string& line : Section(readme, "## Settings and encodings", "## ")) {
    if (line.rfind("| `FILLTEMPLATE_", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    const std::set<std::string> spans = Spans(line.substr(end + 1), '`');
    rows[line.substr(3, end - 3)].insert(spans.begin(), spans.end());
  }
  std::set<std::string> listed;
  for (const auto& [variable, spans] : rows) listed.insert(variable);
  EXPECT_EQ(listed, Variables());
  for (const SettingRow& row : kSettingRows) {
    for (const std::string& value : ValuesOf(row)) {
      EXPECT_EQ(rows[row.variable].count(value), 1u) << row.variable << ": `" << value << "`";
    }
  }
}

// The manual page's section ENVIRONMENT: an entry for each setting (its
// variable alone in bold on a line), naming each of its values in bold.
TEST(SettingTable, ManualPageHasEveryRow) {
  const std::string page = ReadPage("FT_MANUAL_PAGE");
  if (page.empty()) GTEST_SKIP() << "FT_MANUAL_PAGE names no page";
  std::map<std::string, std::set<std::string>> entries;  // variable -> its bold spans
  std::string entry;
  for (const std::string& line : Section(page, "# ENVIRONMENT", "# ")) {
    if (line.size() > 2 && line.front() == '*' && line.back() == '*' &&
        line.rfind("*FILLTEMPLATE", 0) == 0) {
      entry = Unescaped(line.substr(1, line.size() - 2));
      entries[entry];
    } else if (!entry.empty()) {
      for (const std::string& span : Spans(line, '*')) entries[entry].insert(Unescaped(span));
    }
  }
  std::set<std::string> listed;
  for (const auto& [variable, spans] : entries) listed.insert(variable);
  EXPECT_EQ(listed, Variables());
  for (const SettingRow& row : kSettingRows) {
    for (const std::string& value : ValuesOf(row)) {
      EXPECT_EQ(entries[row.variable].count(value), 1u) << row.variable << ": *" << value << "*";
    }
  }
}

// --help: each row's lines, in the table's order, and no setting besides.
TEST(SettingTable, HelpGivesEveryRowsLines) {
  const std::string help = CommandOptionText(CommandOption::Help);
  std::size_t after = 0;
  std::set<std::string> shown;
  for (const SettingRow& row : kSettingRows) {
    if (row.help == nullptr) continue;
    const std::size_t at = help.find(row.help);
    ASSERT_NE(at, std::string::npos) << row.variable;
    EXPECT_GE(at, after) << row.variable << " out of the table's order";
    after = at;
    shown.insert(row.variable);
  }
  std::set<std::string> named;
  for (std::size_t at = help.find("FILLTEMPLATE_"); at != std::string::npos;
       at = help.find("FILLTEMPLATE_", at + 1)) {
    named.insert(help.substr(at, help.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at) - at));
  }
  EXPECT_EQ(named, shown);
}

}  // namespace
