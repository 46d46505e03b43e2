// The report's column in a line of the template: bytes count one each in a
// file of bytes; in a UTF-16 file each character counts one (a surrogate
// pair is one character), and the byte order mark, the template's first
// unit, is no column.
#pragma once

#include <cstddef>
#include <cstdint>

// The column, from 1, of the unit `units` units after the line's start.
inline std::int64_t ColumnIn(const std::uint8_t* /*line*/, std::size_t units, bool /*first_line*/) {
  return static_cast<std::int64_t>(units) + 1;
}
// The same in a UTF-16 file, whose first line starts with the mark.
std::int64_t ColumnIn(const char16_t* line, std::size_t units, bool first_line);
