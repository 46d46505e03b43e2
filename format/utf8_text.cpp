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

std::int32_t EncodeUtf8(const char16_t* units, std::int64_t& taken, std::int64_t length,
                        std::uint8_t* out, std::int32_t capacity) {
  std::int32_t filled = 0;
  while (filled <= capacity - 4 && taken < length) {
    std::uint32_t code = units[taken++];
    if (code < 0x80) {
      out[filled++] = static_cast<std::uint8_t>(code);
      continue;
    }
    if (code < 0x800) {
      out[filled++] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
    } else if (!IsHighSurrogate(code)) {
      out[filled++] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
      out[filled++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
    } else {
      const std::uint32_t low = units[taken++];
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      out[filled++] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
      out[filled++] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
      out[filled++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
    }
    out[filled++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  }
  return filled;
}
