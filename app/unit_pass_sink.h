// The sink of a fill's two passes over the template, the dry run's counter
// and the writing pass's writer: for each width, one sink that hands to
// whichever of the two it was made with, so that one copy of the formatter
// serves both passes and the Windows program stays small.
#pragma once

#include <cstdint>

#include "format/counting_sink.h"
#include "stream/output_writer.h"

template <class UnitType>
struct PassSinkOf {
  using Unit = UnitType;
  OutputSizeSinkOf<Unit>* counter = nullptr;  // the dry run's, or null
  OutputWriterOf<Unit>* writer = nullptr;     // the writing pass's, or null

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
template <class Unit>
PassSinkOf<Unit> PassSink(OutputSizeSinkOf<Unit>& counter) {
  return {&counter, nullptr};
}
template <class Unit>
PassSinkOf<Unit> PassSink(OutputWriterOf<Unit>& writer) {
  return {nullptr, &writer};
}
