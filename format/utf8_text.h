// The value's UTF-16 units as UTF-8, for wide directives under
// FILLTEMPLATE_ENCODING=utf-8: a surrogate pair is one character of four
// bytes, and a surrogate without its other half is none. Built on the
// program's one UTF-8 codec (text/utf8.h); compiled once, in utf8_text.cpp,
// so that each sink's formatter shares the one copy.
#pragma once

#include <cstdint>

// A field's text: the units it spans (storage bytes for narrow text), the
// characters that its width and precision count, and the bytes it makes.
struct TextExtent {
  std::int64_t units = 0;
  std::int64_t characters = 0;
  std::int64_t bytes = 0;
  // A surrogate without its partner in the value, within the field or past
  // it, which a wide directive refuses; 0 when there is none.
  char16_t unpaired = 0;
};

// The characters of the value that a precision takes (all of them when it
// is below zero), in UTF-8. Measuring stops at an unpaired surrogate; past
// the precision's last character the units are only looked at for one.
TextExtent MeasureUtf8Text(const char16_t* value, std::int32_t precision);

// Encodes whole characters from `units[taken]` on, up to `length` units
// (measured by MeasureUtf8Text, so holding no unpaired surrogate), into
// `out` while `capacity` has room for one more character of four bytes.
// Advances `taken`; returns the bytes stored.
std::int32_t EncodeUtf8(const char16_t* units, std::int64_t& taken, std::int64_t length,
                        std::uint8_t* out, std::int32_t capacity);

// The first surrogate without its partner among the value's units past the
// first `field` units of a wide field written one byte a unit, when every
// unit of the field fits one byte (one that does not is named first); 0
// when there is none.
char16_t UnpairedPastTheField(const char16_t* value, std::int64_t field);
