// The run's settings in one table: each FILLTEMPLATE_* variable with the
// values it takes and their parser, what its refusal tells the user to use,
// and its lines in --help. The platform only fetches a variable's text by
// its name (Settings); everything else of a setting is its row here. The
// README's settings table, the manual page and --help are held to the rows
// by setting_table_test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/string_field.h"  // WideEncoding
#include "native_char.h"          // PathChar: the platform's path character
#include "platform/roles/settings.h"
#include "stream/line_ends/forms.h"

// What the settings decided for one run.
struct RunSettings {
  const PathChar* report = nullptr;  // where the report goes; null: no report
  WideEncoding encoding = WideEncoding::Latin1;
  bool journal = false;  // a rollback journal beside the file while it changes
};

// When a setting is read.
enum class SettingTime : std::uint8_t {
  // Before the command line is taken, so that even a refused command line
  // has it (the report's destination).
  Start,
  // Once the arguments are counted: --version, --help and a missing
  // argument neither read it nor are refused for it.
  Arguments,
};

struct SettingRow {
  const char* variable;
  SettingTime read_at;
  // The values it takes, as the README and the manual page spell them,
  // separated by spaces; a setting whose value is a path names only its
  // fixed values.
  const char* values;
  // What to set instead of a value it refuses; the report's line gives it
  // after "VARIABLE=VALUE: ". Null for a setting that refuses no value.
  const char* refusal;
  // Its lines in --help, each ended by LF; null for one that --help leaves
  // out (a diagnostic).
  const char* help;
  // Takes the value (null when unset or empty) into `settings`; false
  // refuses it, and the run with it, before the file is opened.
  bool (*parse)(const PathChar* value, RunSettings& settings);
};

bool ParseReportSetting(const PathChar* value, RunSettings& settings);
bool ParseEncodingRow(const PathChar* value, RunSettings& settings);
bool ParseLineEndFormSetting(const PathChar* value, RunSettings& settings);
bool ParseJournalSetting(const PathChar* value, RunSettings& settings);

// The line-end forms' names, from their table (stream/line_ends/forms.h).
#define FT_LINE_END_FORM_NAME(built, name, ...) name " "
inline constexpr const char kLineEndFormNames[] = FT_LINE_END_FORM_ROWS(FT_LINE_END_FORM_NAME);
#undef FT_LINE_END_FORM_NAME

// In the order the run reads them, which is the order --help gives them in.
inline constexpr SettingRow kSettingRows[] = {
    {"FILLTEMPLATE_REPORT", SettingTime::Start, "-", nullptr,
     "FILLTEMPLATE_REPORT=- or =LOG: one line about the run, on standard error or in LOG.\n",
     ParseReportSetting},
    {"FILLTEMPLATE_ENCODING", SettingTime::Arguments, "latin1 utf-8 utf8 utf-16 utf16",
     "use latin1, utf-8 or utf-16",
     "FILLTEMPLATE_ENCODING=utf-8: wide directives write VALUE as UTF-8 (default latin1).\n"
     "FILLTEMPLATE_ENCODING=utf-16: FILE is UTF-16 with a byte order mark (.rc, .inf, .reg).\n",
     ParseEncodingRow},
    {"FILLTEMPLATE_JOURNAL", SettingTime::Arguments, "on off", "use on or off",
     "FILLTEMPLATE_JOURNAL=on: a rollback journal beside FILE while it changes; a fill killed\n"
     "  half-way is finished or undone by the next fill, and exit 0 means FILE is on the disk.\n",
     ParseJournalSetting},
    // A diagnostic, which --help leaves out: a value that names no form of
    // the program, or one the processor does not run, is refused.
    {"FILLTEMPLATE_LINE_END_FORM", SettingTime::Arguments, kLineEndFormNames,
     "use portable, or a form of this program that this processor runs", nullptr,
     ParseLineEndFormSetting},
};

// A setting the run refuses: its variable, what its refusal says to use,
// and the value it was given.
struct RefusedSetting {
  const char* variable = nullptr;  // null: none was refused
  const char* refusal = nullptr;
  const PathChar* value = nullptr;
};

// Reads every setting of `time` through `settings_role`, in the table's
// order, and parses it into `settings`; the first one refused, if any.
RefusedSetting ReadSettings(Settings& settings_role, SettingTime time, RunSettings& settings);
