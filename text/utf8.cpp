#include "text/utf8.h"

namespace {

// What a lead byte allows: the form's length and the range of its second
// byte. Narrowing the second byte is what rules out overlong forms (E0,
// F0), surrogates (ED) and values above U+10FFFF (F4) before any decoding;
// the bytes after it need only be continuation bytes.
struct LeadByte {
  std::int32_t length;  // 0: not a lead byte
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

std::int32_t DecodeUtf8Character(const std::uint8_t* bytes, std::size_t available,
                                 std::uint32_t* code) {
  if (available == 0) return 0;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  const LeadByte form = ClassifyLead(lead);
  if (form.length == 0 || available < static_cast<std::size_t>(form.length)) return 0;
  if (bytes[1] < form.second_low || bytes[1] > form.second_high) return 0;
  std::uint32_t value = lead & (0x7Fu >> form.length);
  value = (value << 6) | (bytes[1] & 0x3Fu);
  for (std::int32_t i = 2; i < form.length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  *code = value;
  return form.length;
}

std::int32_t EncodeUtf8Character(std::uint32_t code, std::uint8_t* out) {
  const std::int32_t length = Utf8Length(code);
  if (length == 1) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  // The lead byte: as many top bits set as the form has bytes, then the
  // character's highest bits; each continuation byte carries six more.
  static constexpr std::uint8_t kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (std::int32_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    code >>= 6;
  }
  out[0] = static_cast<std::uint8_t>(kLeadMarks[length] | code);
  return length;
}
