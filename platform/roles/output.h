// The output role: the run's one-line report, standard output for the
// options, and the system's own words for an error code.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character

class Output {
 public:
  virtual ~Output() = default;

  // Writes `line` (UTF-8, `size` bytes, no line end: the platform adds its
  // own) as one whole line or not at all: to standard error when
  // `destination` is "-" (on Windows the inherited standard-error handle,
  // else the parent's console, else nowhere), otherwise appended to the file
  // at `destination`, created if missing (but never as the file at
  // `template_path`) and shared for reading and writing, so that parallel
  // runs never mix their lines. The line is dropped, and nothing at all is
  // written, when the destination is the file at `template_path` (null:
  // none) under any name, a link to it included, or when it is not a regular
  // file, a pipe, a socket or a character device. The report never waits for
  // its destination (a FIFO with no reader drops the line at once; Windows
  // gives up on a write after a second). Failures are ignored: a report
  // never changes the run.
  virtual void WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                           const PathChar* template_path) = 0;
  // Writes `text` (UTF-8, `size` bytes, each line ended by LF, which
  // Windows writes as CR LF) to standard output, for --version and --help:
  // on Windows the inherited standard-output handle, else the parent's
  // console, else nowhere. False when a write failed or was cut short
  // (LastError() tells why: a full disk, a pipe nobody reads any more);
  // true when the whole text was written, or when there is nowhere to write.
  virtual bool WriteStandardOutput(const char* text, std::int32_t size) = 0;
  // The system's own words for a LastError() code, UTF-8 without a line
  // end, at most `capacity` bytes at `text`; returns how many were stored
  // (0 when the system has none).
  virtual std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
