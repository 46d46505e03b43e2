// The byte order of a UTF-16 file's units, put right where they cross the
// file's boundary: text mode reads them into the machine's order before it
// looks at them and writes them back in the file's order after it staged
// them, so that everything in between sees plain units of either width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream/open_file_record.h"

inline char16_t SwappedUnit(char16_t unit) {
  return static_cast<char16_t>(static_cast<std::uint16_t>(unit >> 8u | unit << 8u));
}

// Copies `count` units to `to`, put into the file's byte order on the way:
// one pass over them where a copy and a swap would make two.
template <class Unit>
inline void CopyUnitsForFile(const OpenFile& file, Unit* to, const Unit* from, std::size_t count) {
  if constexpr (sizeof(Unit) == 2) {
    if (file.swap_units) {
      for (std::size_t at = 0; at < count; ++at) to[at] = SwappedUnit(from[at]);
      return;
    }
  }
  std::memcpy(to, from, count * sizeof(Unit));
}

// Puts `count` units read from `file` into the machine's byte order, or
// back into the file's before they are written (the swap is its own
// inverse). Bytes have no order: nothing happens to them.
template <class Unit>
inline void SwapUnitsForFile(const OpenFile& file, Unit* units, std::size_t count) {
  if constexpr (sizeof(Unit) == 2) {
    if (!file.swap_units) return;
    for (std::size_t at = 0; at < count; ++at) units[at] = SwappedUnit(units[at]);
  } else {
    (void)file;
    (void)units;
    (void)count;
  }
}
