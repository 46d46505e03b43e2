// The two questions the program answers instead of filling a file: its
// version and its usage, each asked as the one and only argument.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character

enum class CommandOption : std::uint8_t { None, Version, Help };

// `--version`; `--help` or `-h` (and `/?` where the platform takes it);
// None for anything else, which is a path.
CommandOption CommandOptionOf(const PathChar* argument);

// The text the option writes to standard output, each line ended by LF.
const char* CommandOptionText(CommandOption option);

// The version, as CMake's project() gives it: "1.0.0".
const char* ProgramVersion();
