/*
 * Turns the encoding setting's value into a WideEncoding by matching it against a few names with
 * ASCII letters folded to lower case; unset or empty means Latin1.
 */
#include "app/encoding_setting.h"

namespace {

// Whether `text` is `name` (lower-case ASCII), with ASCII letters in any case.
bool SameNameInAnyCase(const PathChar* text, const char* name) {
  for (; *name != '\0'; ++text, ++name) {
    std::uint32_t unit = PathUnit(*text);
    // Only A to Z are folded, so a non-ASCII unit matches nothing in the lower-case names.
    if (unit >= 'A' && unit <= 'Z') unit += 'a' - 'A';
    if (unit != static_cast<std::uint32_t>(static_cast<unsigned char>(*name))) return false;
  }
  // The text must end with the name, so "utf-8x" is refused.
  return *text == 0;
}

}  // namespace

bool ParseEncodingSetting(const PathChar* setting, WideEncoding& encoding) {
  if (setting == nullptr || setting[0] == 0 || SameNameInAnyCase(setting, "latin1")) {
    encoding = WideEncoding::Latin1;
    return true;
  }
  if (SameNameInAnyCase(setting, "utf-8") || SameNameInAnyCase(setting, "utf8")) {
    encoding = WideEncoding::Utf8;
    return true;
  }
  if (SameNameInAnyCase(setting, "utf-16") || SameNameInAnyCase(setting, "utf16")) {
    encoding = WideEncoding::Utf16;
    return true;
  }
  return false;
}
