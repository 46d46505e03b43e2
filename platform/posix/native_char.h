// POSIX paths are byte strings, passed on exactly as the command line gave them.
#pragma once

using PathChar = char;

// Whether `/?` asks for the usage, as Windows programs take it: not here,
// where it is a path.
inline constexpr bool kSlashQuestionIsHelp = false;
