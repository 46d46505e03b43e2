#include "platform/win32/report_log.h"

#include "platform/win32/fill_lock_byte.h"
#include "platform/win32/long_path.h"
#include "platform/win32/template_identity.h"
#include "platform/win32/win32_calls.h"

namespace {

Win32Calls& Calls() { return Win32SystemCalls(); }

// Reading for the lock and writing for the cut: the line's place is chosen
// under the lock, so the handle need not append by itself. Deleting is
// shared too, since the run that makes a log holds it with the right to
// take it away again, while other runs open it to write theirs.
HANDLE OpenLog(const wchar_t* path, DWORD disposition, DWORD more_access) {
  PathForOpen target;
  if (!MakePathForOpen(path, target)) return INVALID_HANDLE_VALUE;
  const HANDLE log = Calls().CreateFileW(target.text, GENERIC_READ | GENERIC_WRITE | more_access,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD why = GetLastError();
  ReleasePathForOpen(target);
  SetLastError(why);
  return log;
}

bool MoveTo(HANDLE file, LARGE_INTEGER position) {
  return Calls().SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != FALSE;
}

// Writers of one log take turns on the lock byte, since not every system
// appends in one piece (wine finds the end, then writes there), and a write
// that the disk cut short is cut off again before the next writer comes.
// The lock is only ever tried, never waited for.
void AppendWholeLine(HANDLE log, const char* bytes, DWORD size) {
  DWORD written = 0;
  if (Calls().GetFileType(log) != FILE_TYPE_DISK) {
    Calls().WriteFile(log, bytes, size, &written, nullptr);
    return;
  }
  OVERLAPPED at = FillLockByte();
  const ULONGLONG give_up = GetTickCount64() + kLogLockMilliseconds;
  while (
      !Calls().LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    if (GetTickCount64() >= give_up) return;
    Sleep(1);
  }
  LARGE_INTEGER end;
  if (Calls().GetFileSizeEx(log, &end) && MoveTo(log, end) &&
      (!Calls().WriteFile(log, bytes, size, &written, nullptr) || written != size) &&
      MoveTo(log, end)) {
    Calls().SetEndOfFile(log);
  }
  Calls().UnlockFileEx(log, 0, 1, 0, &at);
}

}  // namespace

void AppendToLog(const wchar_t* path, const char* bytes, DWORD size, const wchar_t* template_path) {
  HANDLE log = OpenLog(path, OPEN_EXISTING, 0);
  bool made = false;
  if (log == INVALID_HANDLE_VALUE) {
    // Only a missing file is made, in a folder that is there, and never
    // where the template's own name points.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return;
    if (template_path != nullptr && NameTheSamePlace(path, template_path)) return;
    log = OpenLog(path, CREATE_NEW, DELETE);
    made = log != INVALID_HANDLE_VALUE;
    if (!made && GetLastError() == ERROR_FILE_EXISTS) log = OpenLog(path, OPEN_EXISTING, 0);
    if (log == INVALID_HANDLE_VALUE) return;
  }
  if (MayWriteBesideTemplate(log, template_path)) {
    AppendWholeLine(log, bytes, size);
  } else if (made) {
    // The template's path leads to the new log through a link: it goes
    // again, so that no later fill finds the template made.
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(log, FileDispositionInfo, &gone, sizeof gone);
  }
  Calls().CloseHandle(log);
}
