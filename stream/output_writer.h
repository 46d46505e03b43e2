// OutputWriter: the sink a fill writes its output through. The template,
// read in file form (file_form.h), reaches the file as it lies in the
// buffer, but for its lone LFs, which become CR LF; what the directives
// write is text: each LF becomes CR LF. Long stretches of the template's own
// bytes go to the file straight from the buffer, in writes of up to
// kLargeWriteBlock; the rest is staged, first in a small area on the stack
// and, once that has filled, in one of up to kLargeWriteBlock taken for the
// rest of the fill.
#pragma once

#include <cstdint>

#include "stream/file_form.h"
#include "stream/line_ends/line_ends.h"
#include "stream/text_stream.h"

// The largest write: large enough that the system's cost per write is lost
// in the copying, small enough for the staging to stay in the cache while
// it is filled.
inline constexpr std::uint32_t kLargeWriteBlock = std::uint32_t{1} << 20;

// The staging area on the stack, all that a short output needs.
inline constexpr std::uint32_t kSmallWriteBlock = 4096;

// A stretch of the template's own bytes at least this long goes out
// straight from the buffer; a shorter one costs less to copy than a write
// of its own.
inline constexpr std::uint32_t kDirectWriteFrom = std::uint32_t{64} << 10;

struct OutputWriter {
  TextStream* stream;
  const std::uint8_t* template_start;  // offset 0 of the file, for the map
  const LineEndMap* line_ends;
  std::int64_t output_length;              // on the file: the large staging is no larger
  std::uint8_t* large = nullptr;           // the large staging, once taken; else `small`
  std::uint32_t block = kSmallWriteBlock;  // the staging's size, kStagingSlack not counted
  std::uint32_t staged = 0;
  bool large_tried = false;
  bool failed = false;
  std::uint8_t small[kSmallWriteBlock + kStagingSlack];  // left as it is until used

  bool Put(std::uint8_t byte);
  bool PutRun(const std::uint8_t* bytes, std::int32_t size);
  bool PutRepeated(std::uint8_t byte, std::int32_t size);
  bool PutTemplateRun(const std::uint8_t* bytes, std::int32_t size);
};

// Writes out what is staged and gives the large staging back. True when
// every write of the writer went through.
bool FinishOutputWrite(OutputWriter& writer);
