// Why a run ended as it did: the status callers see, and the reason the
// opt-in report gives in words. Every layer hands its cause up to here.
#pragma once

#include <cstdint>

#include "format/format_template.h"
#include "platform/platform.h"

// The process's exit status.
enum class ExitStatus : int {
  Filled = 0,       // the file holds the filled template
  Refused = 1,      // nothing was written; the file is as the open left it
  WriteFailed = 2,  // a failure after writing had begun
};

// Each reason has a short name that stays the same from release to
// release, so that scripts may match it (see ReasonName).
enum class Reason : std::uint8_t {
  Filled,
  MissingArguments,
  ValueNotUtf8,
  Open,
  LockWait,
  TooLarge,
  NoMemory,
  ReadFailed,
  FileChanged,
  EndMark,
  ZeroByte,
  Directive,
  ValueUnit,
  OutputTooLarge,
  NoRoom,
  WriteFailed,
  CutFailed,
  CloseFailed,
  Setting,  // FILLTEMPLATE_ENCODING names no encoding
  Version,  // --version answered instead of a fill
  Help,     // --help answered instead of a fill
};

struct FillResult {
  ExitStatus status = ExitStatus::Refused;
  Reason reason = Reason::Filled;
  std::uint32_t system_error = 0;  // the platform's code, 0 when there is none
  std::int64_t bytes = 0;          // filled: bytes written; a failed write: where in the output
  std::int64_t line = 0;           // the place in the file, from 1; 0 when there is none
  std::int64_t column = 0;
  FormatError format_error = FormatError::None;
  char16_t unit = 0;  // a value unit that a byte cannot hold
  // How wide directives write the value; for Reason::Setting, the value of
  // FILLTEMPLATE_ENCODING that names no encoding.
  WideEncoding encoding = WideEncoding::Latin1;
  const PathChar* setting = nullptr;
  // The directive as written, cut to its first bytes.
  std::uint8_t directive[24] = {};
  std::int32_t directive_size = 0;
};
