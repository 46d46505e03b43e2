// The settings role: the FILLTEMPLATE_* environment variables, read in one
// place. A new setting is one name and one row here.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character

enum class SettingName : std::uint8_t {
  Report,       // where the run's one-line report goes
  Encoding,     // how wide directives write the value
  LineEndForm,  // a line-end form forced for the whole run (a diagnostic)
};

// The variables' names, in the order of the enum.
inline constexpr const char* kSettingVariables[] = {
    "FILLTEMPLATE_REPORT",
    "FILLTEMPLATE_ENCODING",
    "FILLTEMPLATE_LINE_END_FORM",
};
inline constexpr int kSettingCount = sizeof kSettingVariables / sizeof kSettingVariables[0];
static_assert(static_cast<int>(SettingName::LineEndForm) == kSettingCount - 1,
              "kSettingVariables names every setting once, in the order of the enum");

inline constexpr const char* SettingVariable(SettingName name) {
  return kSettingVariables[static_cast<int>(name)];
}

class Settings {
 public:
  virtual ~Settings() = default;

  // The setting's value, or null when it is unset or empty. The text stays
  // valid until the same setting is read again or the object goes.
  virtual const PathChar* Setting(SettingName name) = 0;
};
