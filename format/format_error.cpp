/*
 * Turns a FormatError into the words that follow the stopped directive in a report. Causes that
 * are no fault of the directive share the plain "cannot be filled".
 */
#include "format/format_error.h"

const char* FormatErrorWords(FormatError error) {
  switch (error) {
    case FormatError::StarWidth:
      return "takes its width from an argument the tool does not have";
    case FormatError::StarPrecision:
      return "takes its precision from an argument the tool does not have";
    case FormatError::SecondConversion:
      return "is a second conversion, and the value is taken only once";
    case FormatError::OtherConversion:
      return "takes an argument other than a string, which the tool does not have";
    case FormatError::WideUnit:
      return "cannot write a unit of the value";
    case FormatError::OutputTooLong:
      return "would make the output 2 GiB or more";
    // None, NoTemplate and SinkRefused say nothing about the directive, so they leave the switch
    // and take the shared words below.
    case FormatError::None:
    case FormatError::NoTemplate:
    case FormatError::SinkRefused:
      break;
  }
  // Reached by the three causes above and by any value cast to FormatError outside its
  // enumerators.
  return "cannot be filled";
}
