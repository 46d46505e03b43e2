// FILLTEMPLATE_LINE_END_FORM read from the POSIX environment.
#include <cstdlib>

#include "stream/line_ends/forms.h"

void ForceLineEndFormFromEnvironment() {
  if (const char* name = std::getenv("FILLTEMPLATE_LINE_END_FORM")) ForceLineEndForm(name);
}
