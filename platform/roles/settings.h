// The settings role: the FILLTEMPLATE_* environment variables, each read by
// its name. What a setting means, its values and its words are app/'s
// (app/setting_table.h); the platform only fetches the text.
#pragma once

#include "native_char.h"  // PathChar: the platform's path character

class Settings {
 public:
  virtual ~Settings() = default;

  // The value of the environment variable `variable` (ASCII, and a text
  // that lives as long as the object, such as a literal), or null when it
  // is unset or empty. The text stays valid until the same variable is read
  // again or the object goes.
  virtual const PathChar* Setting(const char* variable) = 0;
};
