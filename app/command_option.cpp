#include "app/command_option.h"

namespace {

// FT_VERSION comes from CMake's project(), the one place it is written.
constexpr char kVersionText[] = "filltemplate " FT_VERSION "\n";

constexpr char kHelpText[] =
    "usage: filltemplate FILE VALUE\n"
    "       filltemplate --version | --help\n"
    "\n"
    "Fills the printf-style template that FILE holds with VALUE as its one\n"
    "argument (%ls, %S, %-8S, %.3S, %% ...) and writes it back over FILE.\n"
    "\n"
    "Exit status:\n"
    "  0  filled\n"
    "  1  refused before anything was written: the file is untouched\n"
    "  2  damaged: a write failed after writing began; restore the file\n"
    "\n"
    "Environment:\n"
    "  FILLTEMPLATE_REPORT=-          one line about the run on standard error\n"
    "  FILLTEMPLATE_REPORT=LOG        that line appended to the file LOG\n"
    "  FILLTEMPLATE_ENCODING=utf-8    wide directives write the value as UTF-8\n"
    "  FILLTEMPLATE_ENCODING=latin1   one byte a character, up to U+00FF (the default)\n";

// Whether the argument is `option` exactly (ASCII).
bool Is(const PathChar* argument, const char* option) {
  for (; *option != '\0'; ++argument, ++option) {
    if (static_cast<std::uint32_t>(*argument) != static_cast<std::uint32_t>(*option)) return false;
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
