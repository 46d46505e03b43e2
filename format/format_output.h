// FormatOutput: the formatter's hand-over to its sink of code units (the
// sink concept is in format_template.h), with the count of units handed so
// far and the cause of any refusal.
#pragma once

#include <cstdint>
#include <limits>

#include "format/format_error.h"

// The code unit a sink takes: its `Unit` where it names one, else a byte.
template <class Sink>
struct SinkUnitOf {
  using type = std::uint8_t;
};
template <class Sink>
requires requires { typename Sink::Unit; }
struct SinkUnitOf<Sink> {
  using type = typename Sink::Unit;
};
template <class Sink>
using SinkUnit = typename SinkUnitOf<Sink>::type;

template <class Sink>
struct FormatOutput {
  using Unit = SinkUnit<Sink>;
  Sink& sink;
  std::int32_t count = 0;  // units handed to the sink so far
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
bool HandRun(FormatOutput<Sink>& output, const SinkUnit<Sink>* bytes, std::int32_t size) {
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
bool HandRepeated(FormatOutput<Sink>& output, SinkUnit<Sink> byte, std::int32_t size) {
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

// A run of the template's own units goes to PutTemplateRun where the sink
// has one: a sink that only measures can then skip looking at them.
template <class Sink>
bool HandTemplateRun(FormatOutput<Sink>& output, const SinkUnit<Sink>* bytes, std::int32_t size) {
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
