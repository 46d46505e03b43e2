// A sink over a stream, for a writer that puts single bytes, runs and
// repeated bytes (the fill writes its output straight into the file's
// stream through it). Each call reports whether every byte was accepted.
#pragma once

#include <cstdint>

#include "stream/text_stream.h"

struct StreamSink {
  TextStream* stream;
  bool Put(std::uint8_t byte) { return PutByte(stream, byte) >= 0; }
  bool PutRun(const std::uint8_t* bytes, std::int32_t size) {
    return PutBlock(stream, bytes, size) == size;
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    return PutRepeatedByte(stream, byte, size);
  }
};
