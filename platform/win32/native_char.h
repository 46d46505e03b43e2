// Windows paths are zero-ended UTF-16 strings, passed to the wide API unchanged.
#pragma once

using PathChar = wchar_t;
