#include "app/command_option.h"

#include <cstddef>

#include "app/setting_table.h"

namespace {

// FT_VERSION comes from CMake's project(), the one place it is written.
constexpr char kVersionText[] = "filltemplate " FT_VERSION "\n";

// The usage, the exit statuses, then each setting's lines (setting_table.h).
constexpr char kUsage[] =
    "usage: filltemplate FILE VALUE\n"
    "       filltemplate --version | --help\n"
    "Fills the printf-style template in FILE with VALUE (%ls, %-8S, %.3S, %%), in place.\n"
    "Exit status: 0 filled; 1 refused, FILE as it was less a final Ctrl-Z; 2 damaged,\n"
    "restore FILE (under FILLTEMPLATE_JOURNAL=on the next fill puts it back).\n";

constexpr std::size_t TextLength(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

constexpr std::size_t HelpLength() {
  std::size_t length = TextLength(kUsage);
  for (const SettingRow& row : kSettingRows) {
    if (row.help != nullptr) length += TextLength(row.help);
  }
  return length;
}

// The whole text, put together by the compiler: one write takes it out,
// and the rows' other fields stay out of the program.
struct HelpText {
  char text[HelpLength() + 1] = {};
};

constexpr HelpText BuildHelpText() {
  HelpText help;
  std::size_t at = 0;
  const auto append = [&help, &at](const char* text) {
    while (*text != '\0') help.text[at++] = *text++;
  };
  append(kUsage);
  for (const SettingRow& row : kSettingRows) {
    if (row.help != nullptr) append(row.help);
  }
  return help;
}

constexpr HelpText kHelpText = BuildHelpText();

// Whether the argument is `option` exactly (ASCII).
bool Is(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (PathUnit(*argument) != static_cast<unsigned char>(*option)) return false;
  }
  return *argument == 0;
}

}  // namespace

CommandOption CommandOptionOf(const PathChar* argument) {
  if (argument == nullptr) return CommandOption::None;
  if (Is(argument, "--version")) return CommandOption::Version;
  if (Is(argument, "--help") || Is(argument, "-h")) return CommandOption::Help;
  if (kSlashQuestionIsHelp && Is(argument, "/?")) return CommandOption::Help;
  return CommandOption::None;
}

const char* CommandOptionText(CommandOption option) {
  switch (option) {
    case CommandOption::Version:
      return kVersionText;
    case CommandOption::Help:
      return kHelpText.text;
    case CommandOption::None:
      break;
  }
  return "";
}

const char* ProgramVersion() { return FT_VERSION; }
