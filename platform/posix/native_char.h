// POSIX paths are byte strings, passed on exactly as the command line gave them.
#pragma once

#include <cstdint>

using PathChar = char;

// A path character's number: a byte, 0 to 255 whatever the sign of char.
inline constexpr std::uint32_t PathUnit(PathChar c) { return static_cast<unsigned char>(c); }

// Whether `/?` asks for the usage, as Windows programs take it: not here,
// where it is a path.
inline constexpr bool kSlashQuestionIsHelp = false;
