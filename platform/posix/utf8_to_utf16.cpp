#include "platform/posix/utf8_to_utf16.h"

#include <cstdint>

namespace {

// What a lead byte allows: the sequence's length and the range of its second
// byte. Narrowing the second byte is what rules out overlong forms (E0, F0),
// surrogates (ED) and values above U+10FFFF (F4) without decoding first.
struct LeadByte {
  int length;  // 0: not a lead byte
  std::uint8_t second_low;
  std::uint8_t second_high;
};

LeadByte ClassifyLead(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::ptrdiff_t Utf8ToUtf16(const char* bytes, std::size_t size, char16_t* units) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
  std::size_t at = 0;
  char16_t* out = units;
  while (at < size) {
    const std::uint8_t lead = in[at];
    if (lead < 0x80) {
      *out++ = lead;
      ++at;
      continue;
    }
    const LeadByte form = ClassifyLead(lead);
    if (form.length == 0 || size - at < static_cast<std::size_t>(form.length)) return -1;
    const std::uint8_t second = in[at + 1];
    if (second < form.second_low || second > form.second_high) return -1;
    std::uint32_t code = lead & (0xFFu >> (form.length + 1));
    code = (code << 6) | (second & 0x3Fu);
    for (int i = 2; i < form.length; ++i) {
      const std::uint8_t next = in[at + static_cast<std::size_t>(i)];
      if (!IsContinuation(next)) return -1;
      code = (code << 6) | (next & 0x3Fu);
    }
    at += static_cast<std::size_t>(form.length);
    if (code < 0x10000) {
      *out++ = static_cast<char16_t>(code);
    } else {
      code -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
  }
  return out - units;
}
