#include "app/character_columns.h"

#include "text/utf16.h"

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

}  // namespace

std::int64_t ColumnIn(const char16_t* line, std::size_t units, bool first_line) {
  std::size_t at = first_line && units > 0 && line[0] == kByteOrderMark ? 1 : 0;
  std::int64_t column = 1;
  for (; at < units; ++at) {
    // The low half of a pair is no character of its own.
    if (!(IsLowSurrogate(line[at]) && at > 0 && IsHighSurrogate(line[at - 1]))) ++column;
  }
  return column;
}
