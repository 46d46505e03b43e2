// The sink of a fill's two passes over the template, the dry run's counter
// and the writing pass's stream: for bytes, each pass's own sink, as the
// fill has always used them; for a UTF-16 file's 16-bit units, one sink
// that hands to whichever of the two it was made with, so that one copy of
// the formatter serves both passes and the Windows program stays small.
#pragma once

#include <cstdint>

#include "format/counting_sink.h"
#include "stream/stream_sink.h"

struct UnitPassSink {
  using Unit = char16_t;
  OutputSizeSinkOf<char16_t>* counter = nullptr;  // the dry run's, or null
  StreamSinkOf<char16_t>* writer = nullptr;       // the writing pass's, or null

  bool Put(Unit unit) { return counter != nullptr ? counter->Put(unit) : writer->Put(unit); }
  bool PutRun(const Unit* units, std::int32_t size) {
    return counter != nullptr ? counter->PutRun(units, size) : writer->PutRun(units, size);
  }
  bool PutRepeated(Unit unit, std::int32_t size) {
    return counter != nullptr ? counter->PutRepeated(unit, size) : writer->PutRepeated(unit, size);
  }
  bool PutTemplateRun(const Unit* units, std::int32_t size) {
    return counter != nullptr ? counter->PutTemplateRun(units, size) : writer->PutRun(units, size);
  }
};

// The sink a pass hands to the formatter: a byte sink itself, a 16-bit one
// within the one sink of both passes.
template <class Sink>
Sink& PassSink(Sink& sink) {
  return sink;
}
inline UnitPassSink PassSink(OutputSizeSinkOf<char16_t>& counter) { return {&counter, nullptr}; }
inline UnitPassSink PassSink(StreamSinkOf<char16_t>& writer) { return {nullptr, &writer}; }
