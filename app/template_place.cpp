#include "app/template_place.h"

#include <cstring>

#include "app/character_columns.h"
#include "app/outcome_reasons.h"
#include "text/find_unit.h"

// The line and column of unit `offset` of the template: lines end at LF,
// and columns count bytes (characters in a UTF-16 file). The read turns
// only a CR LF pair into its LF, so both are the same as in the file on
// disk.
template <class Unit>
void PlaceAt(FillResult& result, const Unit* bytes, std::size_t offset) {
  std::int64_t line = 1;
  std::size_t line_start = 0;
  for (const Unit* at = bytes; at < bytes + offset;) {
    const Unit* lf = FindUnit(at, bytes + offset, Unit{'\n'});
    if (lf == nullptr) break;
    ++line;
    at = lf + 1;
    line_start = static_cast<std::size_t>(at - bytes);
  }
  result.line = line;
  result.column = ColumnIn(bytes + line_start, offset - line_start, line == 1);
}

namespace {

// A directive's units as the report keeps them: every unit of a refused
// directive lies below 0x80 (a unit from there on is text, which ends a
// directive), so each is its own one byte of UTF-8; any other would be no
// directive's, and shows as `?`.
template <class Unit>
void KeepUnits(std::uint8_t* kept, const Unit* units, std::size_t size) {
  if constexpr (sizeof(Unit) == 1) {
    std::memcpy(kept, units, size);
  } else {
    for (std::size_t at = 0; at < size; ++at)
      kept[at] = units[at] < 0x80 ? static_cast<std::uint8_t>(units[at]) : '?';
  }
}

}  // namespace

// A formatter stop before anything was written: its cause and its place.
// The directive is shown whole, as it was written, even where a `*` stopped
// the formatter before the rest of it.
template <class Unit>
Reason DescribeFormatStop(FillResult& result, const FormatStop& stop, const Unit* template_bytes) {
  result.format_error = stop.error;
  result.character = stop.character;
  PlaceAt(result, template_bytes, stop.directive_at);
  const Unit* const directive = template_bytes + stop.directive_at;
  const std::size_t size = stop.written_end - stop.directive_at;
  if (size <= static_cast<std::size_t>(kDirectiveKept)) {
    KeepUnits(result.directive, directive, size);
    result.directive_size = static_cast<std::int32_t>(size);
  } else {
    // Room for an ellipsis between the start and the end that are kept.
    constexpr std::int32_t head = kDirectiveKept - kDirectiveTailKept - 1;
    KeepUnits(result.directive, directive, head);
    result.directive_size = head;
    KeepUnits(result.directive_tail, directive + size - kDirectiveTailKept, kDirectiveTailKept);
    result.directive_tail_size = kDirectiveTailKept;
  }
  return RowFor(stop.error).reason;
}

template void PlaceAt(FillResult&, const std::uint8_t*, std::size_t);
template void PlaceAt(FillResult&, const char16_t*, std::size_t);
template Reason DescribeFormatStop(FillResult&, const FormatStop&, const std::uint8_t*);
template Reason DescribeFormatStop(FillResult&, const FormatStop&, const char16_t*);
