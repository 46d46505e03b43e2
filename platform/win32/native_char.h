// Windows paths are zero-ended UTF-16 strings, passed to the wide API unchanged.
#pragma once

using PathChar = wchar_t;

// Whether `/?` asks for the usage, as Windows programs take it.
inline constexpr bool kSlashQuestionIsHelp = true;
