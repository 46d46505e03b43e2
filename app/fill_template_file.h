// The run sequence: one fill of the template file named on the command line.
#pragma once

#include "platform/platform.h"

// The process's exit status.
enum class ExitStatus : int {
  Filled = 0,       // the file holds the filled template
  Refused = 1,      // nothing was written; the file is as the open left it
  WriteFailed = 2,  // a failure after writing had begun
};

ExitStatus FillTemplateFile(Platform& os);
