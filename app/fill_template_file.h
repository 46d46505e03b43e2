// The run sequence: one fill of the template file named on the command line.
#pragma once

#include "app/fill_result.h"
#include "platform/platform.h"

// How long a fill waits for another fill of the same file to finish before
// it gives up, in milliseconds.
inline constexpr std::uint32_t kFillLockWaitLimit = 60 * 1000;

// Runs the fill. When `result` is given, it receives why the run ended as it
// did. When `report_to` is given (FILLTEMPLATE_REPORT's value), the run's
// one-line report goes there as the run ends. Without either, the fill
// makes no platform call that it would not make anyway; with them it also
// reads the platform's error codes where calls failed.
ExitStatus FillTemplateFile(Platform& os, FillResult* result = nullptr,
                            const PathChar* report_to = nullptr);

// The whole run as the entries make it: the fill, with its report handed in
// when the environment asks for one. Returns the fill's status.
ExitStatus FillAndReport(Platform& os);
