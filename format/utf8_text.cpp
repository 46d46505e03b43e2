#include "format/utf8_text.h"

namespace {

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

TextExtent MeasureUtf8Text(const char16_t* value, std::int32_t precision) {
  TextExtent extent;
  while ((precision < 0 || extent.characters < precision) && value[extent.units] != 0) {
    const std::uint32_t unit = value[extent.units];
    if (unit < 0x80) {
      extent.bytes += 1;
    } else if (unit < 0x800) {
      extent.bytes += 2;
    } else if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
      extent.bytes += 3;
    } else if (IsHighSurrogate(unit) && IsLowSurrogate(value[extent.units + 1])) {
      extent.bytes += 4;
      ++extent.units;  // the pair's second unit
    } else {
      extent.unpaired = static_cast<char16_t>(unit);
      break;
    }
    ++extent.units;
    ++extent.characters;
  }
  return extent;
}

std::int32_t EncodeUtf8Character(std::uint32_t code, std::uint8_t* out) {
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

std::int32_t DecodeUtf8Character(const std::uint8_t* bytes, std::int32_t count,
                                 std::uint32_t* code) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  std::int32_t length = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (count < length) return 0;
  std::uint32_t value = lead & (0x7Fu >> length);
  for (std::int32_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  *code = value;
  return length;
}

std::int32_t EncodeUtf8(const char16_t* units, std::int64_t& taken, std::int64_t length,
                        std::uint8_t* out, std::int32_t capacity) {
  std::int32_t filled = 0;
  while (filled <= capacity - 4 && taken < length) {
    std::uint32_t code = units[taken++];
    if (IsHighSurrogate(code)) {
      const std::uint32_t low = units[taken++];
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    filled += EncodeUtf8Character(code, out + filled);
  }
  return filled;
}
