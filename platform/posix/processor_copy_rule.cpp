/*
 * Decides whether the copy place rule applies: on x86 by comparing the CPUID leaf 1 family with
 * kCopyRuleFamily, elsewhere by returning the default rule.
 */
#include "platform/posix/processor_copy_rule.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

CopyPlaceRule ProcessorCopyPlaceRule() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Zero means leaf 1 cannot be read, so no family is compared and the default rule is returned.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {};
  return CopyPlaceRule{.applies = ProcessorFamilyOf(eax) == kCopyRuleFamily};
}

#else

CopyPlaceRule ProcessorCopyPlaceRule() { return {}; }

#endif
