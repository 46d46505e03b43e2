// Whether the processor, and the system with it, runs the x86 lane forms'
// instructions (forms.h: CpuRunsLineEnds<Suffix>), from the compiler's
// run-time check, where the C library keeps no record of its own
// (x86_check_libc.cpp). Its runtime asked the processor as the program
// started, before any form is chosen. These checks themselves run on any
// x86-64 processor.
#include "stream/line_ends/forms.h"

// AVX2 with POPCNT and BMI1, which every AVX2 processor has.
bool CpuRunsLineEndsAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}
