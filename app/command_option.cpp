#include "app/command_option.h"

namespace {

// FT_VERSION comes from CMake's project(), the one place it is written.
constexpr char kVersionText[] = "filltemplate " FT_VERSION "\n";

constexpr char kHelpText[] =
    "usage: filltemplate FILE VALUE\n"
    "       filltemplate --version | --help\n"
    "Fills the printf-style template in FILE with VALUE (%ls, %-8S, %.3S, %%), in place.\n"
    "Exit status: 0 filled; 1 refused, FILE untouched; 2 damaged, restore FILE.\n"
    "FILLTEMPLATE_REPORT=- or =LOG: one line about the run, on standard error or in LOG.\n"
    "FILLTEMPLATE_ENCODING=utf-8: wide directives write VALUE as UTF-8 (default latin1).\n"
    "FILLTEMPLATE_ENCODING=utf-16: FILE is UTF-16 with a byte order mark (.rc, .inf, .reg).\n";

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
      return kHelpText;
    case CommandOption::None:
      break;
  }
  return "";
}

const char* ProgramVersion() { return FT_VERSION; }
