#include "platform/win32/template_identity.h"

#include <cstring>

#include "platform/win32/long_path.h"
#include "platform/win32/win32_calls.h"

namespace {

Win32Calls& Calls() { return Win32SystemCalls(); }

// True only when the two open files are known to be different ones. The
// volume's serial number and the file's index where both handles show them;
// else the ids of FILE_ID_INFO, since wine reads neither the volume nor the
// name of a handle it made from an inherited Unix descriptor (`2>file` from a
// POSIX shell) but still gives its id, with a serial number of 0.
bool KnownApart(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  if (Calls().GetFileInformationByHandle(first, &a) &&
      Calls().GetFileInformationByHandle(second, &b)) {
    return a.dwVolumeSerialNumber != b.dwVolumeSerialNumber ||
           a.nFileIndexHigh != b.nFileIndexHigh || a.nFileIndexLow != b.nFileIndexLow;
  }
  FILE_ID_INFO p;
  FILE_ID_INFO q;
  if (!Calls().GetFileInformationByHandleEx(first, FileIdInfo, &p, sizeof p) ||
      !Calls().GetFileInformationByHandleEx(second, FileIdInfo, &q, sizeof q)) {
    return false;
  }
  if (std::memcmp(&p.FileId, &q.FileId, sizeof p.FileId) != 0) return true;
  // The same id is another file only on a volume known to be another one.
  return p.VolumeSerialNumber != 0 && q.VolumeSerialNumber != 0 &&
         p.VolumeSerialNumber != q.VolumeSerialNumber;
}

// A handle on whatever is at `path` that reads nothing (no access asked
// for), a folder as well as a file.
HANDLE OpenToLookAt(const wchar_t* path) {
  PathForOpen target;
  if (!MakePathForOpen(path, target)) return INVALID_HANDLE_VALUE;
  const HANDLE file =
      Calls().CreateFileW(target.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ReleasePathForOpen(target);
  return file;
}

wchar_t* Units(DWORD count) {
  return static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, count * sizeof(wchar_t)));
}

// The full path `full` (`length` units, its last part at `name`) with its
// folder's real path as the system gives it, in a new block from the
// process heap; null when the folder cannot be opened or named.
wchar_t* WithRealFolder(wchar_t* full, DWORD length, wchar_t* name) {
  const wchar_t first = *name;
  *name = L'\0';  // the folder alone, with its closing backslash
  const HANDLE folder = OpenToLookAt(full);
  *name = first;
  if (folder == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD name_units = length - static_cast<DWORD>(name - full) + 1;
  const DWORD room = GetFinalPathNameByHandleW(folder, nullptr, 0, 0);
  wchar_t* real = room > 0 ? Units(room + 1 + name_units) : nullptr;
  const DWORD got = real != nullptr ? GetFinalPathNameByHandleW(folder, real, room, 0) : 0;
  CloseHandle(folder);
  if (got == 0 || got >= room) {
    if (real != nullptr) HeapFree(GetProcessHeap(), 0, real);
    return nullptr;
  }
  DWORD at = got;
  if (real[at - 1] != L'\\') real[at++] = L'\\';
  std::memcpy(real + at, name, name_units * sizeof(wchar_t));
  return real;
}

// A stream's name (app.ini:log) names a part of the file app.ini: cut off.
void DropStreamName(wchar_t* path) {
  wchar_t* last = path;
  for (wchar_t* at = path; *at != L'\0'; ++at) {
    if (*at == L'\\') last = at;
  }
  for (; *last != L'\0'; ++last) {
    if (*last == L':') *last = L'\0';
  }
}

// `path` resolved as NameTheSamePlace says, from the process heap; null
// when not even its full path can be had.
wchar_t* Resolve(const wchar_t* path) {
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  wchar_t* full = needed > 0 ? Units(needed) : nullptr;
  if (full == nullptr) return nullptr;
  wchar_t* name = nullptr;
  const DWORD length = GetFullPathNameW(path, needed, full, &name);
  if (length == 0 || length >= needed) {
    HeapFree(GetProcessHeap(), 0, full);
    return nullptr;
  }
  wchar_t* resolved = full;
  if (name != nullptr) {
    wchar_t* real = WithRealFolder(full, length, name);
    if (real != nullptr) {
      HeapFree(GetProcessHeap(), 0, full);
      resolved = real;
    }
  }
  DropStreamName(resolved);
  return resolved;
}

}  // namespace

bool MayWriteBesideTemplate(HANDLE target, const wchar_t* template_path) {
  const DWORD type = Calls().GetFileType(target);
  if (type == FILE_TYPE_UNKNOWN) return false;
  if (type != FILE_TYPE_DISK || template_path == nullptr) return true;
  const HANDLE filled = OpenToLookAt(template_path);
  if (filled == INVALID_HANDLE_VALUE) return true;
  const bool apart = KnownApart(target, filled);
  CloseHandle(filled);
  return apart;
}

bool NameTheSamePlace(const wchar_t* first, const wchar_t* second) {
  wchar_t* a = Resolve(first);
  wchar_t* b = Resolve(second);
  // Either unresolved: the same, so that nothing is created.
  const bool same =
      a == nullptr || b == nullptr || CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
  if (a != nullptr) HeapFree(GetProcessHeap(), 0, a);
  if (b != nullptr) HeapFree(GetProcessHeap(), 0, b);
  return same;
}
