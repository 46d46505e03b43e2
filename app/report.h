// The run's opt-in report: one line that says how the run ended and why,
// written only when FILLTEMPLATE_REPORT asks for it.
#pragma once

#include <cstdint>

#include "app/fill_result.h"
#include "platform/roles/memory.h"
#include "platform/roles/output.h"

// "filltemplate: FILE: OUTCOME (STATUS): REASON" into `out`, cut to
// `capacity` bytes; returns the bytes stored. FILE is `path` as given, left
// out with its colon when there is none.
std::int32_t BuildReportLine(Output& output, const FillResult& result, const PathChar* path,
                             char* out, std::int32_t capacity);

// Builds the line and hands it to the platform for `setting` (the value of
// FILLTEMPLATE_REPORT; null: no report). Nothing here changes the run or its
// status.
void ReportRun(Output& output, Memory& memory, const PathChar* setting, const PathChar* path,
               const FillResult& result);
