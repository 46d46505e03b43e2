#include "app/fill_template_file.h"

ExitStatus FillTemplateFile(Platform&) { return ExitStatus::Refused; }
