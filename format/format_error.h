// FormatError: why formatting stopped, and the words that say so.
#pragma once

#include <cstdint>

// Why formatting stopped, where it is known.
enum class FormatError : std::uint8_t {
  None,
  NoTemplate,        // a null template or value
  StarWidth,         // `*` width: would take an argument that does not exist
  StarPrecision,     // `*` precision: likewise
  SecondConversion,  // the value is taken once; a second conversion has none left
  OtherConversion,   // a conversion that takes something other than a string
  WideUnit,          // a value unit above 0xFF under a wide directive, or under
                     // UTF-8 a surrogate without its other half
  OutputTooLong,     // the output would pass the signed 32-bit count
  SinkRefused,       // the sink did not accept every byte
};
// The last cause: a new one goes before it, or becomes it.
inline constexpr FormatError kLastFormatError = FormatError::SinkRefused;

// Why the directive that `error` stopped at cannot be filled, as words that
// follow the directive as written ("%d takes an argument ..."). An error that
// is no fault of the directive's gets the plain "cannot be filled".
const char* FormatErrorWords(FormatError error);
