// The report's log file on Windows: opened, or created when it is missing
// and is not the template, and the line appended whole or not at all.
#pragma once

#include <windows.h>

// How long the log's lock is tried, a millisecond apart, before the line
// is dropped: writers hold it for one short write each. Well within the
// time the run waits for its report.
inline constexpr ULONGLONG kLogLockMilliseconds = 500;

// Appends the line (`size` bytes, its line end included) to the log at
// `path`, unless the log is the template at `template_path` (null: none).
// A missing log is created only when its path and the template's path name
// different places, and taken away again when the new log is the template
// after all (a link). On a disk the line goes at the log's end under the
// lock between writers of one log, and a write that falls short is cut off
// again; a log whose lock cannot be had gets nothing.
void AppendToLog(const wchar_t* path, const char* bytes, DWORD size, const wchar_t* template_path);
