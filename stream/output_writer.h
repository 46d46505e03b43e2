// OutputWriter: the sink a fill writes its output through. The template,
// read in file form (file_form.h), reaches the file as it lies in the
// buffer, but for its lone LFs, which become CR LF; what the directives
// write is text: each LF becomes CR LF. Output goes out in
// blocks of the staging area's size, a whole block of the template's own
// bytes straight from the buffer, the rest staged.
#pragma once

#include <cstdint>

#include "stream/file_form.h"
#include "stream/text_stream.h"

// The largest staging area, and so the largest write: large enough that
// the system's cost per write is lost in the copying, small enough to stay
// in the cache while it is filled.
inline constexpr std::uint32_t kLargeWriteBlock = std::uint32_t{1} << 20;

// The staging area of a writer whose own could not be had.
inline constexpr std::uint32_t kSmallWriteBlock = 4096;

struct OutputWriter {
  TextStream* stream;
  const std::uint8_t* template_start;  // offset 0 of the file, for the map
  const LineEndMap* line_ends;
  std::uint8_t* staging;  // `block` bytes and kStagingSlack beyond
  std::uint32_t block;    // at least kSmallWriteBlock
  std::uint32_t staged = 0;
  bool failed = false;

  bool Put(std::uint8_t byte);
  bool PutRun(const std::uint8_t* bytes, std::int32_t size);
  bool PutRepeated(std::uint8_t byte, std::int32_t size);
  bool PutTemplateRun(const std::uint8_t* bytes, std::int32_t size);
};

// The staging size for an output of `output_length` bytes on the file: the
// smaller of it and kLargeWriteBlock, and no less than kSmallWriteBlock.
inline std::uint32_t OutputBlock(std::int64_t output_length) {
  if (output_length <= kSmallWriteBlock) return kSmallWriteBlock;
  return output_length < kLargeWriteBlock ? static_cast<std::uint32_t>(output_length)
                                          : kLargeWriteBlock;
}

// Writes out what is staged. True when every write of the writer went
// through.
bool FinishOutputWrite(OutputWriter& writer);
