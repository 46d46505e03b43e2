// The sink of a fill's two passes over the template, the dry run's counter
// and the writing pass's writer: one sink for each width that hands to
// whichever of the two it was made with, so that one copy of the formatter
// serves both passes and the Windows program stays small.
#pragma once

#include <cstdint>

#include "format/counting_sink.h"
#include "stream/output_writer.h"

struct BytePassSink {
  OutputSizeSink* counter = nullptr;  // the dry run's, or null
  OutputWriter* writer = nullptr;     // the writing pass's, or null

  bool Put(std::uint8_t byte) {
    return counter != nullptr ? counter->Put(byte) : writer->Put(byte);
  }
  bool PutRun(const std::uint8_t* bytes, std::int32_t size) {
    return counter != nullptr ? counter->PutRun(bytes, size) : writer->PutRun(bytes, size);
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    return counter != nullptr ? counter->PutRepeated(byte, size) : writer->PutRepeated(byte, size);
  }
  bool PutTemplateRun(const std::uint8_t* bytes, std::int32_t size) {
    return counter != nullptr ? counter->PutTemplateRun(bytes, size)
                              : writer->PutTemplateRun(bytes, size);
  }
};

struct UnitPassSink {
  using Unit = char16_t;
  OutputSizeSinkOf<char16_t>* counter = nullptr;  // the dry run's, or null
  OutputWriterOf<char16_t>* writer = nullptr;     // the writing pass's, or null

  bool Put(Unit unit) { return counter != nullptr ? counter->Put(unit) : writer->Put(unit); }
  bool PutRun(const Unit* units, std::int32_t size) {
    return counter != nullptr ? counter->PutRun(units, size) : writer->PutRun(units, size);
  }
  bool PutRepeated(Unit unit, std::int32_t size) {
    return counter != nullptr ? counter->PutRepeated(unit, size) : writer->PutRepeated(unit, size);
  }
  bool PutTemplateRun(const Unit* units, std::int32_t size) {
    return counter != nullptr ? counter->PutTemplateRun(units, size)
                              : writer->PutTemplateRun(units, size);
  }
};

// The sink a pass hands to the formatter: the pass's own within the one
// sink of both passes of its width.
inline BytePassSink PassSink(OutputSizeSink& counter) { return {&counter, nullptr}; }
inline BytePassSink PassSink(OutputWriter& writer) { return {nullptr, &writer}; }
inline UnitPassSink PassSink(OutputSizeSinkOf<char16_t>& counter) { return {&counter, nullptr}; }
inline UnitPassSink PassSink(OutputWriterOf<char16_t>& writer) { return {nullptr, &writer}; }
