// Whether the processor, and the system with it, runs the x86 lane forms'
// instructions (forms.h: CpuRunsLineEnds<Suffix>), from the C library's own
// record: glibc fills it as the program starts, which it does in any case,
// and marks an extension usable only where the system saves its registers
// too. The compiler's check (x86_check_compiler.cpp) would ask the
// processor again as the program starts, each CPUID question a trap to the
// host in a virtual machine: about 30 microseconds of a 4 KB fill's 650
// there. These checks themselves run on any x86-64 processor.
// The header's inline functions return C's _Bool, which g++ takes in C++
// and clang does not.
#if defined(__clang__)
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif

#include "stream/line_ends/forms.h"

// AVX2 with POPCNT and BMI1, which every AVX2 processor has.
bool CpuRunsLineEndsAvx2() {
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1);
}
