// UTF-8, one character at a time: the one strict decoder and the encoder
// that the program shares. The POSIX command line decodes its value with
// them (utf8_to_utf16.h), the formatter writes the value's characters with
// them under FILLTEMPLATE_ENCODING=utf-8, and the report writes its line
// with them, escaping every byte that starts no valid character.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest form of a character.
inline constexpr std::int32_t kUtf8MaxLength = 4;

// How many bytes the character's UTF-8 form takes (at most U+10FFFF).
constexpr std::int32_t Utf8Length(std::uint32_t code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// The valid UTF-8 character that starts at `bytes`, of which `available`
// are there: its shortest form, no surrogate, at most U+10FFFF, and whole
// within the bytes available. Returns its length, with the character in
// `code`; 0 when no valid character starts there (`available` 0 included),
// `code` then left as it was.
std::int32_t DecodeUtf8Character(const std::uint8_t* bytes, std::size_t available,
                                 std::uint32_t* code);

// One character (at most U+10FFFF, no surrogate) as UTF-8 into `out`, which
// has room for kUtf8MaxLength bytes; returns the bytes stored.
std::int32_t EncodeUtf8Character(std::uint32_t code, std::uint8_t* out);
