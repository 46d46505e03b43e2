#include "text/utf8_to_utf16.h"

#include <cstdint>

#include "text/utf8.h"

// Decodes UTF-8 with the strict character decoder, returning -1 at the first invalid character,
// and splits each character above U+FFFF into a surrogate pair.
std::ptrdiff_t Utf8ToUtf16(const char* bytes, std::size_t size, char16_t* units) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
  std::size_t at = 0;
  char16_t* out = units;
  while (at < size) {
    std::uint32_t code = 0;
    const std::int32_t length = DecodeUtf8Character(in + at, size - at, &code);
    if (length == 0) return -1;
    at += static_cast<std::size_t>(length);
    if (code < 0x10000) {
      *out++ = static_cast<char16_t>(code);
    } else {
      // U+1F600 becomes 0xF600 here, giving 0xD83D from its top ten bits and 0xDE00 from its low
      // ten.
      code -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
  }
  return out - units;
}
