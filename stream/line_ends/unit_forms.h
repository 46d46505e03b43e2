// The forms of the line-end loops that have a 16-bit path, for a UTF-16
// file's units, fastest first: a subset of the table of forms.h, each row
// the build switch, the name and the suffix of its functions there. The
// 16-bit plain names of line_ends.h run the first of these at or after the
// form the byte loops run (forced or chosen), so that a form without a
// 16-bit path hands 16-bit units to the next one down its chain that has
// one, and at last to the portable form.
#pragma once

#include <span>

#include "stream/line_ends/forms.h"

#define FT_LINE_END_UNIT_FORM_ROWS(ROW)    \
  ROW(FT_LINE_END_FORM_AVX2, "avx2", Avx2) \
  ROW(FT_LINE_END_FORM_SSE2, "sse2", Sse2) \
  ROW(1, "portable", Portable)

using StageUnitLineEndsFunction = StagedRunOf<char16_t> (*)(const char16_t* in, const char16_t* end,
                                                            char16_t* out,
                                                            const char16_t* fill_end);
using ScanUnitLineEndsFunction = ScannedRun (*)(const char16_t* in, const char16_t* end,
                                                char16_t before);

struct UnitLineEndForm {
  const char* name;  // its row's name in forms.h
  StageUnitLineEndsFunction stage;
  ScanUnitLineEndsFunction scan;
};

// Every 16-bit form's functions (only those of the forms built are defined).
#define FT_DECLARE_UNIT_LINE_END_FORM(built, name, Suffix)                                  \
  StagedRunOf<char16_t> StageUnitLineEnds##Suffix(const char16_t* in, const char16_t* end,  \
                                                  char16_t* out, const char16_t* fill_end); \
  ScannedRun ScanUnitLineEnds##Suffix(const char16_t* in, const char16_t* end, char16_t before);
FT_LINE_END_UNIT_FORM_ROWS(FT_DECLARE_UNIT_LINE_END_FORM)
#undef FT_DECLARE_UNIT_LINE_END_FORM

// The 16-bit forms built, fastest first; the last is the portable one.
std::span<const UnitLineEndForm> UnitLineEndForms();

// The 16-bit form the plain names run.
const UnitLineEndForm& UnitLineEndFormInUse();
