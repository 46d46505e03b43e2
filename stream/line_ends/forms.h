// The table of the line-end loops' forms: the portable loops and the lane
// forms, one file each in this folder, in the order they are preferred. The
// plain names of line_ends.h run the first form the build has that the
// processor runs; the tests, the benchmark and FILLTEMPLATE_LINE_END_FORM
// (a diagnostic that forces one form for a whole run) pick any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "stream/line_ends/line_ends.h"

// The forms, fastest first. A row, column by column:
// - built: whether the build has the form, a switch that CMake sets to 1 or
//   0 from FT_LINE_END_LANES (FT_LINE_END_FORM_ and the name in capitals);
//   1 for the portable form, which every build has;
// - name: as FT_LINE_END_LANES and FILLTEMPLATE_LINE_END_FORM spell it, and
//   the form's file, stream/line_ends/<name>.cpp;
// - Suffix: of the three functions that the form's file defines:
//   CpuRunsLineEnds<Suffix> (whether the processor has the instructions the
//   file is compiled with; for the x86 forms beyond SSE2, x86_check_libc.cpp
//   or x86_check_compiler.cpp defines it), StageLineEnds<Suffix> and
//   ScanLineEnds<Suffix>;
// - Leftovers: the Suffix of the form that takes the bytes this one leaves
//   (the last bytes short of a lane), which its file calls as
//   StageLeftoversOf<Suffix>. A form is built only with its leftovers'
//   form, which comes later in the table, and runs only where that runs
//   too.
//   The portable form takes every byte and names itself;
// - processors: the processor family the form is for, "x86_64" or
//   "aarch64", or "any".
// CMake reads these rows (cmake/line_end_forms.cmake): a value of
// FT_LINE_END_LANES is a form with the forms its leftovers pass through,
// slowest first, without the portable one (which alone is "portable"); the
// default is the fastest form for the processor built for; any other value
// is refused at configure time.
//
// A new form touches:
// - its file, stream/line_ends/<name>.cpp: CpuRunsLineEnds<Suffix>, which
//   must run on any processor (for an x86 form, in both x86_check files);
//   then FT_LINE_END_TARGET("...") from target.h
//   where it needs instructions beyond the build's, StageLineEnds<Suffix>
//   as line_ends.h says (a lane form can take lane_loops.h with a lane
//   record, lane.h), handing what it leaves to its leftovers' function,
//   ScanLineEnds<Suffix> (scan_loops.h's ScanInVectors at the width of the
//   form's registers), and FT_LINE_END_TARGET_END as the last line;
// - its row here, placed by speed: the plain names run the first that runs;
// - the names of the forms that doc/performance.md and the manual
//   page (doc/filltemplate.1.scd, FILLTEMPLATE_LINE_END_FORM) list.
// Nothing else names it: CMake builds its file, sets its switch and offers
// its values; FILLTEMPLATE_LINE_END_FORM and the benchmark's
// --line-end-form force it by name; line_ends_test.cpp, the fuzz target
// line_end_forms_fuzz and the end-to-end test hold it to the portable form
// and the byte rule, and line_ends_bench measures it, each from the table
// of forms built. Only a processor family new to the table needs a line of
// its own in cmake/line_end_forms.cmake, which turns CMAKE_SYSTEM_PROCESSOR
// into the family's name.
#define FT_LINE_END_FORM_ROWS(ROW)                              \
  ROW(FT_LINE_END_FORM_AVX2, "avx2", Avx2, Sse2, "x86_64")      \
  ROW(FT_LINE_END_FORM_SSE2, "sse2", Sse2, Portable, "x86_64")  \
  ROW(FT_LINE_END_FORM_NEON, "neon", Neon, Portable, "aarch64") \
  ROW(1, "portable", Portable, Portable, "any")

using StageLineEndsFunction = StagedRun (*)(const std::uint8_t* in, const std::uint8_t* end,
                                            std::uint8_t* out, const std::uint8_t* fill_end);
using ScanLineEndsFunction = ScannedRun (*)(const std::uint8_t* in, const std::uint8_t* end,
                                            std::uint8_t before);

struct LineEndForm {
  const char* name;
  // Whether this processor has the instructions of the form's own file
  // (checked once); LineEndFormRuns says whether it runs the form.
  bool (*cpu_runs)();
  StageLineEndsFunction stage;
  ScanLineEndsFunction scan;
};

// Every form's functions; only those of the forms built are defined. Each
// form's leftovers go to the form its row names, through these.
#define FT_DECLARE_LINE_END_FORM(built, name, Suffix, Leftovers, processors)        \
  bool CpuRunsLineEnds##Suffix();                                                   \
  StagedRun StageLineEnds##Suffix(const std::uint8_t* in, const std::uint8_t* end,  \
                                  std::uint8_t* out, const std::uint8_t* fill_end); \
  ScannedRun ScanLineEnds##Suffix(const std::uint8_t* in, const std::uint8_t* end,  \
                                  std::uint8_t before);
#define FT_DECLARE_LEFTOVERS(built, name, Suffix, Leftovers, processors)                       \
  inline StagedRun StageLeftoversOf##Suffix(const std::uint8_t* in, const std::uint8_t* end,   \
                                            std::uint8_t* out, const std::uint8_t* fill_end) { \
    return StageLineEnds##Leftovers(in, end, out, fill_end);                                   \
  }
FT_LINE_END_FORM_ROWS(FT_DECLARE_LINE_END_FORM)
FT_LINE_END_FORM_ROWS(FT_DECLARE_LEFTOVERS)
#undef FT_DECLARE_LEFTOVERS
#undef FT_DECLARE_LINE_END_FORM

// The forms built, fastest first; the last is the portable one. Each hands
// its leftovers to the next.
std::span<const LineEndForm> LineEndForms();

// Whether this processor runs a form of LineEndForms(): it has the form's
// instructions and those of every form its leftovers pass through.
bool LineEndFormRuns(const LineEndForm& form);

// The form the plain names run: the first built that the processor runs,
// unless one was forced.
const LineEndForm& LineEndFormInUse();

// Makes the plain names run the form of that name, if the build has it and
// the processor runs it (FILLTEMPLATE_LINE_END_FORM, a diagnostic that
// forces one form for a whole run); returns whether it did. Any other name
// changes nothing.
bool ForceLineEndForm(std::string_view name);
