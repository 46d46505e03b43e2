// Whether the copy place rule (platform/roles/io_tuning.h) applies to the
// processor the program runs on.
#pragma once

#include "platform/roles/io_tuning.h"

// Asks the processor (CPUID on x86) for its family: the rule applies to
// the family it was measured on alone. Off on every other architecture.
CopyPlaceRule ProcessorCopyPlaceRule();

// The family that CPUID leaf 1's EAX names: the base family, plus the
// extended family where the base is 0Fh.
constexpr unsigned ProcessorFamilyOf(unsigned leaf1_eax) {
  const unsigned base = (leaf1_eax >> 8) & 0xFu;
  return base == 0xFu ? base + ((leaf1_eax >> 20) & 0xFFu) : base;
}
