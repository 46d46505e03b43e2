// Windows paths are zero-ended UTF-16 strings, passed to the wide API unchanged.
#pragma once

#include <cstdint>

using PathChar = wchar_t;

// A path character's number: a UTF-16 unit.
inline constexpr std::uint32_t PathUnit(PathChar c) { return static_cast<std::uint32_t>(c); }

// Whether `/?` asks for the usage, as Windows programs take it.
inline constexpr bool kSlashQuestionIsHelp = true;
