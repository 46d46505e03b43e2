// A sink over a stream, for a writer that puts single units, runs and
// repeated units (the fill writes its output straight into the file's
// stream through it). Each call reports whether every unit was accepted.
#pragma once

#include <cstdint>

#include "tests/reference/text_stream.h"

template <class UnitType>
struct StreamSinkOf {
  using Unit = UnitType;
  TextStreamOf<Unit>* stream;
  bool Put(Unit byte) { return PutByte(stream, byte) >= 0; }
  bool PutRun(const Unit* bytes, std::int32_t size) {
    return PutBlock(stream, bytes, size) == size;
  }
  bool PutRepeated(Unit byte, std::int32_t size) { return PutRepeatedByte(stream, byte, size); }
};
using StreamSink = StreamSinkOf<std::uint8_t>;
