// Sets the instruction set of the code that follows, to the end of a lane
// form's file: FT_LINE_END_TARGET("avx2,popcnt,bmi") after the file's own
// run-time check (which must run anywhere), FT_LINE_END_TARGET_END as its
// last line. GCC and clang spell this differently; the form's file does not.
#pragma once

#define FT_LINE_END_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define FT_LINE_END_TARGET(features) \
  FT_LINE_END_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define FT_LINE_END_TARGET_END FT_LINE_END_PRAGMA(clang attribute pop)
#else
#define FT_LINE_END_TARGET(features) FT_LINE_END_PRAGMA(GCC target(features))
#define FT_LINE_END_TARGET_END
#endif
