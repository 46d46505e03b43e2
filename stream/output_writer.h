// OutputWriter: the sink a fill writes its output through. The template,
// read in file form (file_form.h), reaches the file as it lies in the
// buffer, but for its lone LFs, which become CR LF; what the directives
// write is text: each LF becomes CR LF. The output goes out in gathered
// writes of up to kLargeWriteBlock bytes (PutFileRuns; one run alone is a
// plain write, PutFileBytes): stretches of the template's own units of
// kGatherFrom bytes or more as runs straight from the buffer, unless the
// file's byte order is not the machine's; the rest staged, first in a small
// area on the stack and, once that has filled, in one of up to
// kLargeWriteBlock bytes taken for the rest of the fill, put into the
// file's byte order as they are staged. The staging is filled anew only
// after the write whose runs point into it.
// Written once over the code unit: a byte, or a UTF-16 file's 16-bit unit.
#pragma once

#include <cstdint>

#include "platform/roles/io_tuning.h"
#include "stream/file_form.h"
#include "stream/line_ends/line_ends.h"
#include "stream/fill_file.h"

template <class Unit>
struct OutputWriterOf {
  FillFileOf<Unit>* file;
  const Unit* template_start;  // offset 0 of the file, for the map
  const LineEndMap* line_ends;
  std::int64_t output_length;  // on the file, in bytes: the large staging is no larger
  void* large_area = nullptr;  // the large staging's memory, once taken; else `small` serves
  // The staging's units, kStagingSlack not counted, and those staged.
  std::uint32_t block = kSmallWriteBlock / sizeof(Unit);
  std::uint32_t staged = 0;
  // The gathered write in the making: its runs, their bytes, and the staged
  // units from `open_from` on, which no run holds yet.
  std::uint32_t run_count = 0;
  std::uint32_t gathered = 0;
  std::uint32_t open_from = 0;
  // Where the staging starts in the large area: the place in its page where
  // its first unit lands (the copy place rule), set as the staging begins.
  std::uint32_t staging_shift = 0;
  bool large_tried = false;
  bool failed = false;
  // Whether stretches of the template go out as runs straight from the
  // buffer. Off, everything is staged and each write is one run, a plain
  // write (PutFileBytes): for a caller whose writes must each hold the
  // output in one piece.
  bool gathers = true;
  // The memory role's copy place rule, asked for once a stretch or the
  // staging is large enough for it to matter.
  bool copy_rule_known = false;
  CopyPlaceRule copy_rule;
  Unit small[kSmallWriteBlock / sizeof(Unit) + kStagingSlack];  // left as it is until used
  ByteRun runs[kMaxGatheredRuns];                               // left as they are until used

  bool Put(Unit unit);
  bool PutRun(const Unit* units, std::int32_t size);
  bool PutRepeated(Unit unit, std::int32_t size);
  bool PutTemplateRun(const Unit* units, std::int32_t size);
};
using OutputWriter = OutputWriterOf<std::uint8_t>;

// Writes out what is staged and gives the large staging back. True when
// every write of the writer went through.
template <class Unit>
bool FinishOutputWrite(OutputWriterOf<Unit>& writer);
