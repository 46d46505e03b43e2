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

#include "native_char.h"  // PathChar: the platform's path character
#include "stream/line_ends/line_ends.h"

// The forms, fastest first. A row: whether the build has the form (a switch
// that CMake sets to 1 or 0 from FT_LINE_END_LANES), its name as
// FT_LINE_END_LANES and FILLTEMPLATE_LINE_END_FORM spell it, the suffix of
// its functions, and how far its notes may reach beyond the noted bytes.
// The form's file, stream/line_ends/<name>.cpp, defines CpuRunsLineEnds<Suffix>,
// CompactLineEnds<Suffix> and StageLineEnds<Suffix>.
//
// Adding a form is its file, its row here, and its ft_line_end_form(<name>)
// line in CMakeLists.txt.
#define FT_LINE_END_FORM_ROWS(ROW)                   \
  ROW(FT_LINE_END_FORM_AVX512, "avx512", Avx512, 64) \
  ROW(FT_LINE_END_FORM_AVX2, "avx2", Avx2, 32)       \
  ROW(FT_LINE_END_FORM_SSE2, "sse2", Sse2, 16)       \
  ROW(1, "portable", Portable, 0)

using CompactLineEndsFunction = CompactedRun (*)(const std::uint8_t* in, const std::uint8_t* end,
                                                 std::uint8_t* out, std::uint8_t noted);
using StageLineEndsFunction = StagedRun (*)(const std::uint8_t* in, const std::uint8_t* end,
                                            std::uint8_t* out, const std::uint8_t* fill_end);

struct LineEndForm {
  const char* name;
  bool (*cpu_runs)();  // whether this processor has the instructions (checked once)
  CompactLineEndsFunction compact;
  StageLineEndsFunction stage;
  std::ptrdiff_t noted_reach;  // how far the notes may lie beyond the noted bytes
};

// Every form's functions; only those of the forms built are defined.
#define FT_DECLARE_LINE_END_FORM(built, name, Suffix, reach)                            \
  bool CpuRunsLineEnds##Suffix();                                                       \
  CompactedRun CompactLineEnds##Suffix(const std::uint8_t* in, const std::uint8_t* end, \
                                       std::uint8_t* out, std::uint8_t noted);          \
  StagedRun StageLineEnds##Suffix(const std::uint8_t* in, const std::uint8_t* end,      \
                                  std::uint8_t* out, const std::uint8_t* fill_end);
FT_LINE_END_FORM_ROWS(FT_DECLARE_LINE_END_FORM)
#undef FT_DECLARE_LINE_END_FORM

// The forms built, fastest first; the last is the portable one.
std::span<const LineEndForm> LineEndForms();

// The form the plain names run: the first built that the processor runs,
// unless one was forced.
const LineEndForm& LineEndFormInUse();

// Makes the plain names run the form of that name, if the build has it and
// the processor runs it; returns whether it did. Any other name changes
// nothing.
bool ForceLineEndForm(std::string_view name);

// Forces the form named by `setting` (the FILLTEMPLATE_LINE_END_FORM
// setting's value, or null when it is unset), if the build has it; the
// programs' entries call it once at the start, so that any form can run
// through the whole program. A name that is not plain ASCII names no form.
void ForceLineEndFormFromSetting(const PathChar* setting);
