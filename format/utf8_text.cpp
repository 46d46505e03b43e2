#include "format/utf8_text.h"

#include "text/utf16.h"
#include "text/utf8.h"

namespace {

// The first surrogate without its partner from `unit` on, which starts a
// character, up to the zero unit; 0 when there is none.
char16_t FirstUnpaired(const char16_t* unit) {
  while (*unit != 0) {
    std::uint32_t code = 0;
    const std::int32_t taken = DecodeUtf16Character(unit, &code);
    if (taken == 0) return *unit;
    unit += taken;
  }
  return 0;
}

}  // namespace

TextExtent MeasureUtf8Text(const char16_t* value, std::int32_t precision) {
  TextExtent extent;
  while ((precision < 0 || extent.characters < precision) && value[extent.units] != 0) {
    std::uint32_t code = 0;
    const std::int32_t units = DecodeUtf16Character(value + extent.units, &code);
    if (units == 0) {
      extent.unpaired = value[extent.units];
      return extent;
    }
    extent.units += units;
    extent.bytes += Utf8Length(code);
    ++extent.characters;
  }
  // Past the precision the units are only looked at, for an unpaired
  // surrogate, which the value may not hold anywhere.
  extent.unpaired = FirstUnpaired(value + extent.units);
  return extent;
}

std::int32_t EncodeUtf8(const char16_t* units, std::int64_t& taken, std::int64_t length,
                        std::uint8_t* out, std::int32_t capacity) {
  std::int32_t filled = 0;
  while (filled <= capacity - kUtf8MaxLength && taken < length) {
    std::uint32_t code = 0;
    taken += DecodeUtf16Character(units + taken, &code);
    filled += EncodeUtf8Character(code, out + filled);
  }
  return filled;
}

char16_t UnpairedPastTheField(const char16_t* value, std::int64_t field) {
  for (std::int64_t at = 0; at < field; ++at) {
    if (value[at] > 0xFF) return 0;
  }
  return FirstUnpaired(value + field);
}
