// The command-line role: the arguments as the tool needs them.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character
#include "platform/roles/error_codes.h"

// Element 1 the template file's path, element 2 the value as zero-ended
// 16-bit units. `block` is whatever ReleaseArguments gives back.
struct ArgumentList {
  std::int32_t count = 0;
  const PathChar* path = nullptr;   // set when count >= 2
  const char16_t* value = nullptr;  // set when count >= 3
  void* block = nullptr;
};

class CommandLine {
 public:
  virtual ~CommandLine() = default;

  // False when the split gives no argument list (on POSIX also when the
  // value is not valid UTF-8, LastError() kErrorNoUnicodeTranslation);
  // `count` is set in any case, and so is `path` where the split got that far.
  virtual bool SplitCommandLine(ArgumentList& args) = 0;
  virtual void ReleaseArguments(ArgumentList& args) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
