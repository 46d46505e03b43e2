// The run sequence: one fill of the template file named on the command line.
#pragma once

#include "app/fill_result.h"
#include "platform/platform.h"

// How long a fill waits for another fill of the same file to finish before
// it gives up, in milliseconds.
inline constexpr std::uint32_t kFillLockWaitLimit = 60 * 1000;

// Runs the fill. When `result` is given, it receives why the run ended as it
// did, and a copy of the path for the report; the platform calls are the
// same either way, but for that copy's allocation.
ExitStatus FillTemplateFile(Platform& os, FillResult* result = nullptr);
