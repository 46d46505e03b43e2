// Where in the template a refusal lies, as the report gives it: the line and
// column of a byte, and a refused directive as it was written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/fill_result.h"
#include "format/format_template.h"

// The line and column of unit `offset` of the template into `result`:
// lines end at LF, and columns count bytes, or in a UTF-16 file characters
// (character_columns.h).
template <class Unit>
void PlaceAt(FillResult& result, const Unit* bytes, std::size_t offset);

// A formatter stop before anything was written, into `result`: its cause,
// its place and the directive as written. Returns the reason it gives.
template <class Unit>
Reason DescribeFormatStop(FillResult& result, const FormatStop& stop, const Unit* template_bytes);
