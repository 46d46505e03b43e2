// FormatOutput: the formatter's hand-over to its byte sink (the sink concept
// is in format_template.h), with the count of bytes handed so far and the
// cause of any refusal.
#pragma once

#include <cstdint>
#include <limits>

#include "format/format_error.h"

template <class Sink>
struct FormatOutput {
  Sink& sink;
  std::int32_t count = 0;  // bytes handed to the sink so far
  // Set by whatever refused to go on; the caller adds where.
  FormatError error = FormatError::None;
  char32_t character = 0;
};

// The count is signed 32-bit; output that would carry it past its maximum is
// refused whole, before any of it reaches the sink.
template <class Sink>
bool HasRoomFor(FormatOutput<Sink>& output, std::int64_t size) {
  if (size <= std::int64_t{std::numeric_limits<std::int32_t>::max()} - output.count) {
    return true;
  }
  output.error = FormatError::OutputTooLong;
  return false;
}

template <class Sink>
bool HandRun(FormatOutput<Sink>& output, const std::uint8_t* bytes, std::int32_t size) {
  if (size <= 0) {
    return true;
  }
  if (!output.sink.PutRun(bytes, size)) {
    output.error = FormatError::SinkRefused;
    return false;
  }
  output.count += size;
  return true;
}

template <class Sink>
bool HandRepeated(FormatOutput<Sink>& output, std::uint8_t byte, std::int32_t size) {
  if (size <= 0) {
    return true;
  }
  if (!output.sink.PutRepeated(byte, size)) {
    output.error = FormatError::SinkRefused;
    return false;
  }
  output.count += size;
  return true;
}

// A run of the template's own bytes goes to PutTemplateRun where the sink
// has one: a sink that only measures can then skip looking at them.
template <class Sink>
bool HandTemplateRun(FormatOutput<Sink>& output, const std::uint8_t* bytes, std::int32_t size) {
  if (size <= 0) {
    return true;
  }
  if constexpr (requires { output.sink.PutTemplateRun(bytes, size); }) {
    if (!output.sink.PutTemplateRun(bytes, size)) {
      output.error = FormatError::SinkRefused;
      return false;
    }
    output.count += size;
    return true;
  } else {
    return HandRun(output, bytes, size);
  }
}
