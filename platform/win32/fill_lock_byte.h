// The byte that fills lock, on Windows: the platform's lock between fills
// and the report's lock between writers of one log both take it.
#pragma once

#include <windows.h>

// The fill lock is one byte far past any content the tool accepts (files
// stop at 2 GiB), which nothing else reads or writes, so a fill's lock never
// gets in the way of other programs' access to the file's bytes.
inline OVERLAPPED FillLockByte() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}
