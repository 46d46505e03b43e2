#include "app/template_place.h"

#include <cstring>

// The line and column of byte `offset` of the template: lines end at LF, and
// columns count bytes. The read turns only a CR LF pair into its LF, so
// both are the same as in the file on disk.
void PlaceAt(FillResult& result, const std::uint8_t* bytes, std::size_t offset) {
  std::int64_t line = 1;
  std::size_t line_start = 0;
  for (const std::uint8_t* at = bytes; at < bytes + offset;) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(bytes + offset - at));
    if (lf == nullptr) break;
    ++line;
    at = static_cast<const std::uint8_t*>(lf) + 1;
    line_start = static_cast<std::size_t>(at - bytes);
  }
  result.line = line;
  result.column = static_cast<std::int64_t>(offset - line_start) + 1;
}

// A formatter stop before anything was written: its cause and its place.
// The directive is shown whole, as it was written, even where a `*` stopped
// the formatter before the rest of it.
Reason DescribeFormatStop(FillResult& result, const FormatStop& stop,
                          const std::uint8_t* template_bytes) {
  result.format_error = stop.error;
  result.character = stop.character;
  PlaceAt(result, template_bytes, stop.directive_at);
  const std::uint8_t* const directive = template_bytes + stop.directive_at;
  const std::size_t size = stop.written_end - stop.directive_at;
  if (size <= static_cast<std::size_t>(kDirectiveKept)) {
    std::memcpy(result.directive, directive, size);
    result.directive_size = static_cast<std::int32_t>(size);
  } else {
    // Room for an ellipsis between the start and the end that are kept.
    constexpr std::int32_t head = kDirectiveKept - kDirectiveTailKept - 1;
    std::memcpy(result.directive, directive, head);
    result.directive_size = head;
    std::memcpy(result.directive_tail, directive + size - kDirectiveTailKept, kDirectiveTailKept);
    result.directive_tail_size = kDirectiveTailKept;
  }
  switch (stop.error) {
    case FormatError::WideUnit:
      return Reason::ValueUnit;
    case FormatError::OutputTooLong:
      return Reason::OutputTooLarge;
    default:
      return Reason::Directive;
  }
}
