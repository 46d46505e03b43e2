// The value as a string field: its text narrowed to bytes, as UTF-8 or as
// its storage, within the directive's precision and padded to its width;
// in a UTF-16 file, its characters as the file's units, or its storage
// bytes each as the unit of the same number.
#pragma once

#include <cstdint>

#include "format/format_directive.h"
#include "format/format_output.h"
#include "format/utf8_text.h"
#include "text/utf16.h"

// How wide directives write the value: each unit as one byte (units up to
// 0xFF only), each character as its UTF-8 bytes, or, in a UTF-16 file
// (whose units the formatter then writes), each character as its units.
enum class WideEncoding : std::uint8_t { Latin1, Utf8, Utf16 };

// Wide and narrow text are staged here on their way to the sink.
inline constexpr std::int32_t kTextScratchSize = 256;

// The value's units up to its zero unit or `precision` units.
inline std::int64_t WideTextLength(const char16_t* value, std::int32_t precision) {
  std::int64_t length = 0;
  while ((precision < 0 || length < precision) && value[length] != 0) {
    ++length;
  }
  return length;
}

// Byte `index` of the value's storage, each unit low byte first whatever the
// machine's byte order.
inline std::uint8_t StorageByte(const char16_t* value, std::int64_t index) {
  const auto unit = static_cast<std::uint32_t>(value[index / 2]);
  return static_cast<std::uint8_t>(index % 2 == 0 ? unit & 0xFFu : unit >> 8u);
}

// The value's storage bytes up to the first zero byte or `precision` bytes.
// The zero unit at the end has two zero bytes, so this never passes it.
inline std::int64_t NarrowTextLength(const char16_t* value, std::int32_t precision) {
  std::int64_t length = 0;
  while ((precision < 0 || length < precision) && StorageByte(value, length) != 0) {
    ++length;
  }
  return length;
}

// The character that starts at `unit`: a surrogate pair's code, or the unit
// itself (an unpaired surrogate stays one). The value ends with a zero
// unit, so the next unit can always be read.
inline char32_t CharacterAt(const char16_t* unit) {
  std::uint32_t code = 0;
  return DecodeUtf16Character(unit, &code) != 0 ? code : static_cast<char32_t>(unit[0]);
}

// Units up to 0xFF become the byte of the same number. At the first unit
// above, the bytes of the units before it are handed over and false returned,
// with the character that unit starts.
template <class Sink>
bool HandWideText(FormatOutput<Sink>& output, const char16_t* units, std::int64_t length) {
  SinkUnit<Sink> scratch[kTextScratchSize];
  std::int64_t taken = 0;
  while (taken < length) {
    std::int32_t filled = 0;
    bool narrowable = true;
    while (filled < kTextScratchSize && taken < length) {
      const char16_t unit = units[taken];
      if (unit > 0xFF) {
        narrowable = false;
        output.character = CharacterAt(units + taken);
        break;
      }
      scratch[filled++] = static_cast<SinkUnit<Sink>>(unit);
      ++taken;
    }
    if (!HandRun(output, scratch, filled)) {
      return false;
    }
    if (!narrowable) {
      output.error = FormatError::WideUnit;
      return false;
    }
  }
  return true;
}

template <class Sink>
bool HandNarrowText(FormatOutput<Sink>& output, const char16_t* value, std::int64_t length) {
  SinkUnit<Sink> scratch[kTextScratchSize];
  std::int64_t taken = 0;
  while (taken < length) {
    std::int32_t filled = 0;
    while (filled < kTextScratchSize && taken < length) {
      scratch[filled++] = StorageByte(value, taken++);
    }
    if (!HandRun(output, scratch, filled)) {
      return false;
    }
  }
  return true;
}

// The first `length` units, measured as whole characters, in the sink's
// encoding: UTF-8 bytes for a byte sink, the units themselves for a sink of
// 16-bit units. This path stays apart from the one-byte path above, which
// is left as it was.
template <class Sink>
bool HandCharacters(FormatOutput<Sink>& output, const char16_t* units, std::int64_t length) {
  if constexpr (sizeof(SinkUnit<Sink>) == 2) {
    return HandRun(output, units, static_cast<std::int32_t>(length));
  } else {
    std::uint8_t scratch[kTextScratchSize];
    for (std::int64_t taken = 0; taken < length;) {
      const std::int32_t filled = EncodeUtf8(units, taken, length, scratch, kTextScratchSize);
      if (!HandRun(output, scratch, filled)) {
        return false;
      }
    }
    return true;
  }
}

// Pads the text to the width: spaces in front, zeros in front with zero-pad,
// spaces behind with left-justify (which wins over zero-pad). Width and
// precision count units, or storage bytes for narrow text; under UTF-8 and
// UTF-16 they count a wide field's characters. A wide directive refuses a
// value holding an unpaired surrogate, within its precision or past it,
// before any of the field is handed over.
template <class Sink>
bool HandStringField(FormatOutput<Sink>& output, const FormatDirective& directive,
                     const char16_t* value, WideEncoding encoding) {
  const bool wide = directive.text_kind == TextKind::Wide;
  // A sink of 16-bit units (a UTF-16 file) takes the value's characters
  // whatever the setting says, which for such a file is always utf-16.
  const bool characters = wide && (sizeof(SinkUnit<Sink>) == 2 || encoding != WideEncoding::Latin1);
  TextExtent text;
  if (characters) {
    text = MeasureUtf8Text(value, directive.precision);
    // A sink of 16-bit units takes the characters as their units.
    if constexpr (sizeof(SinkUnit<Sink>) == 2) text.bytes = text.units;
  } else {
    text.units = wide ? WideTextLength(value, directive.precision)
                      : NarrowTextLength(value, directive.precision);
    text.characters = text.units;
    text.bytes = text.units;
    if (wide) text.unpaired = UnpairedPastTheField(value, text.units);
  }
  if (text.unpaired != 0) {
    output.character = text.unpaired;
    output.error = FormatError::WideUnit;
    return false;
  }
  const std::int64_t pad =
      directive.width > text.characters ? directive.width - text.characters : 0;
  if (!HasRoomFor(output, pad + text.bytes)) {
    return false;
  }
  const auto pad_size = static_cast<std::int32_t>(pad);
  if (!directive.left_justify && !HandRepeated(output, directive.zero_pad ? '0' : ' ', pad_size)) {
    return false;
  }
  const bool handed = characters ? HandCharacters(output, value, text.units)
                      : wide     ? HandWideText(output, value, text.units)
                                 : HandNarrowText(output, value, text.units);
  if (!handed) {
    return false;
  }
  return !directive.left_justify || HandRepeated(output, ' ', pad_size);
}
