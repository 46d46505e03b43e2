#include "platform/win32/long_path.h"

#include <windows.h>

namespace {

bool IsShort(const wchar_t* path) {
  for (std::int32_t i = 0; i < kLongPathLength; ++i) {
    if (path[i] == L'\0') return true;
  }
  return false;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Already a \\?\ or \\.\ path: the system takes it as it is, and so do we.
bool IsLiteralForm(const wchar_t* path) {
  return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\");
}

void Copy(wchar_t* to, const wchar_t* from) {
  while (*from != L'\0') *to++ = *from++;
}

// The longest prefix written in front of the full path: \\server\share
// becomes \\?\UNC\server\share, its own leading \\ overwritten.
constexpr DWORD kFullPathOffset = 6;

}  // namespace

bool MakePathForOpen(const wchar_t* path, PathForOpen& result) {
  result = PathForOpen{path, nullptr};
  if (IsShort(path) || IsLiteralForm(path)) return true;

  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);  // with its final zero
  if (needed == 0) return false;
  const SIZE_T units = SIZE_T{kFullPathOffset} + needed;
  auto* block = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t)));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  wchar_t* full = block + kFullPathOffset;
  const DWORD length = GetFullPathNameW(path, needed, full, nullptr);
  if (length == 0 || length >= needed) {
    if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    HeapFree(GetProcessHeap(), 0, block);
    return false;
  }

  result.block = block;
  if (IsLiteralForm(full)) {
    result.text = full;  // a device name at the end of a long path
  } else if (StartsWith(full, L"\\\\")) {
    Copy(block, L"\\\\?\\UNC\\");
    result.text = block;
  } else {
    Copy(full - 4, L"\\\\?\\");
    result.text = full - 4;
  }
  return true;
}

void ReleasePathForOpen(PathForOpen& result) {
  if (result.block != nullptr) HeapFree(GetProcessHeap(), 0, result.block);
  result = PathForOpen{};
}
