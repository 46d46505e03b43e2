// CreateFileW refuses paths of MAX_PATH (260) characters or more unless the
// machine has long paths switched on. A path's \\?\ form works without the
// switch, but the system then takes it literally: no `.` or `..`, no `/` as
// a separator. So a long path is opened through the \\?\ form of the full
// path that GetFullPathNameW resolves, and a shorter one exactly as given,
// so that device names and relative paths keep meaning what they meant.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kLongPathLength = 260;

// The path to hand to CreateFileW: `text` is the path as given, or its long
// form (\\?\ and the full path) inside `block`, from the process heap, which
// ReleasePathForOpen frees.
struct PathForOpen {
  const wchar_t* text = nullptr;
  wchar_t* block = nullptr;
};

// False when a long path's full form cannot be made; the last error says why.
bool MakePathForOpen(const wchar_t* path, PathForOpen& result);
void ReleasePathForOpen(PathForOpen& result);
