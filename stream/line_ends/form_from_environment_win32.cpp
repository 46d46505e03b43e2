// FILLTEMPLATE_LINE_END_FORM read from the Windows environment, without the
// C runtime's copy of it.
#include <windows.h>

#include "stream/line_ends/forms.h"

void ForceLineEndFormFromEnvironment() {
  char name[16];
  const DWORD length = GetEnvironmentVariableA("FILLTEMPLATE_LINE_END_FORM", name, sizeof name);
  // 0: not set; sizeof name or more: longer than any form's name.
  if (length != 0 && length < sizeof name) ForceLineEndForm(std::string_view(name, length));
}
