// A whole UTF-8 text as UTF-16 units, strictly: the POSIX command line's
// value, which comes as UTF-8 bytes while the formatter takes 16-bit units.
#pragma once

#include <cstddef>

// Decodes `size` bytes into `units`, which must have room for `size` units
// (a UTF-8 form is never shorter, in bytes, than its UTF-16 form in units).
// Returns the number of units stored, or -1 when the bytes are not valid
// UTF-8 (see DecodeUtf8Character): an overlong form, a surrogate code point,
// a value above U+10FFFF, a stray or missing continuation byte, or a
// sequence cut short by the end.
std::ptrdiff_t Utf8ToUtf16(const char* bytes, std::size_t size, char16_t* units);
