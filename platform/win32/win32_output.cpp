// The Win32 platform's output: the settings it reads from the environment,
// the opt-in report (standard error or a log), standard output for the
// options, and the system's messages, all as UTF-8 lines.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win32/fill_lock_byte.h"
#include "platform/win32/long_path.h"
#include "platform/win32/win32_platform.h"

namespace {

// A console takes UTF-16: UTF-8 bytes written to it would show in its code
// page. Bytes that are not UTF-8 show as U+FFFD.
void WriteToConsole(HANDLE console, const char* bytes, DWORD size) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (units <= 0) return;
  auto* wide = static_cast<wchar_t*>(
      HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(units) * sizeof(wchar_t)));
  if (wide == nullptr) return;
  if (MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), wide, units) == units) {
    DWORD written = 0;
    WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr);
  }
  HeapFree(GetProcessHeap(), 0, wide);
}

// Whether the report may write to `target`: a handle of a known kind (a
// closed or stray standard handle is none), and not the template file under
// any of its names or links, told by the volume's serial number and the
// file's index on it.
bool ReportMayWriteTo(HANDLE target, const wchar_t* template_path) {
  const DWORD type = GetFileType(target);
  if (type == FILE_TYPE_UNKNOWN) return false;
  if (type != FILE_TYPE_DISK || template_path == nullptr) return true;
  BY_HANDLE_FILE_INFORMATION written{};
  if (!GetFileInformationByHandle(target, &written)) return false;
  PathForOpen path;
  if (!MakePathForOpen(template_path, path)) return true;
  // No access asked for: only the file's information is read.
  const HANDLE filled =
      CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ReleasePathForOpen(path);
  if (filled == INVALID_HANDLE_VALUE) return true;
  BY_HANDLE_FILE_INFORMATION template_info{};
  const bool known = GetFileInformationByHandle(filled, &template_info) != FALSE;
  CloseHandle(filled);
  return !known || written.dwVolumeSerialNumber != template_info.dwVolumeSerialNumber ||
         written.nFileIndexHigh != template_info.nFileIndexHigh ||
         written.nFileIndexLow != template_info.nFileIndexLow;
}

// Writes the whole text to the standard handle the program was given
// (`which`: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE; a file or a pipe when
// its caller captures it), else to the console of the process that started
// it, else nowhere: a windowed program has no console of its own, and
// neither the report nor --help must open one. A given handle that is not
// valid, or that is the template file (`template_path`), gets nothing.
// False when a write to a given file or pipe failed or was cut short, with
// the last error telling why; true otherwise.
bool WriteToStandardHandle(DWORD which, const char* bytes, DWORD size,
                           const wchar_t* template_path) {
  const HANDLE given = GetStdHandle(which);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    if (!ReportMayWriteTo(given, template_path)) return true;
    DWORD mode = 0;
    if (GetConsoleMode(given, &mode)) {
      WriteToConsole(given, bytes, size);
      return true;
    }
    DWORD written = 0;
    if (!WriteFile(given, bytes, size, &written, nullptr)) return false;
    if (written == size) return true;
    SetLastError(ERROR_HANDLE_DISK_FULL);  // a file that took part of the text
    return false;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return true;
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    WriteToConsole(console, bytes, size);
    CloseHandle(console);
  }
  FreeConsole();
  return true;
}

// The value of the environment variable `name` into `buffer` (from the
// process heap, grown to fit and kept for the next call), or null when it
// is unset or empty. Asked for the size first: a value may be up to 32767
// characters long, and most runs have none at all.
const wchar_t* ReadSetting(const char* ascii_name, wchar_t*& buffer, std::uint32_t& capacity) {
  wchar_t name[64] = {};
  for (int i = 0; ascii_name[i] != '\0' && i < 63; ++i)
    name[i] = static_cast<wchar_t>(ascii_name[i]);
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed <= 1) return nullptr;  // unset (0), or empty (1: the ending zero alone)
  if (needed > capacity) {
    if (buffer != nullptr) HeapFree(GetProcessHeap(), 0, buffer);
    capacity = 0;
    buffer = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(wchar_t)));
    if (buffer == nullptr) return nullptr;
    capacity = needed;
  }
  const DWORD length = GetEnvironmentVariableW(name, buffer, capacity);
  return length > 0 && length < capacity ? buffer : nullptr;
}

// Appends the whole line to the log at `path`, created when missing. With
// append-only access every write lands at the file's end as one piece, so
// parallel runs that share a log never mix or overwrite their lines.
void AppendToLog(const wchar_t* path, const char* bytes, DWORD size, const wchar_t* template_path) {
  PathForOpen target;
  if (!MakePathForOpen(path, target)) return;
  // Read access as well, which LockFileEx needs; the handle still only appends.
  const HANDLE log =
      CreateFileW(target.text, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ReleasePathForOpen(target);
  if (log == INVALID_HANDLE_VALUE) return;
  if (!ReportMayWriteTo(log, template_path)) {
    CloseHandle(log);
    return;
  }
  // Not every implementation appends in one piece (wine finds the end, then
  // writes there), so writers of one log also take turns on a byte far past
  // any line; the wait is one short write long.
  OVERLAPPED at = FillLockByte();
  const bool locked = LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
  DWORD written = 0;
  WriteFile(log, bytes, size, &written, nullptr);
  if (locked) UnlockFileEx(log, 0, 1, 0, &at);
  CloseHandle(log);
}

}  // namespace

std::int32_t MessageToUtf8Line(wchar_t* words, std::int32_t length, char* text,
                               std::int32_t capacity) {
  // The report is one line: a line break inside the message becomes one
  // space, and the line end and spaces that close it go.
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    wchar_t c = words[i];
    if (c == L'\r' || c == L'\n') {
      if (kept > 0 && words[kept - 1] == L' ') continue;
      c = L' ';
    }
    words[kept++] = c;
  }
  while (kept > 0 && (words[kept - 1] == L' ' || words[kept - 1] == L'\t')) --kept;
  if (kept == 0 || capacity <= 0) return 0;
  const int needed = WideCharToMultiByte(CP_UTF8, 0, words, kept, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return 0;
  auto* utf8 = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(needed)));
  if (utf8 == nullptr) return 0;
  std::int32_t stored = 0;
  if (WideCharToMultiByte(CP_UTF8, 0, words, kept, utf8, needed, nullptr, nullptr) == needed) {
    stored = needed < capacity ? needed : capacity;
    // A cut inside a character moves back to that character's first byte.
    if (stored < needed) {
      while (stored > 0 && (static_cast<unsigned char>(utf8[stored]) & 0xC0) == 0x80) --stored;
    }
    std::memcpy(text, utf8, static_cast<std::size_t>(stored));
  }
  HeapFree(GetProcessHeap(), 0, utf8);
  return stored;
}

Win32Platform::~Win32Platform() {
  for (wchar_t* setting : settings_) Release(setting);
}

const PathChar* Win32Platform::Setting(SettingName name) {
  const auto index = static_cast<int>(name);
  return ReadSetting(SettingVariable(name), settings_[index], setting_capacities_[index]);
}

bool Win32Platform::WriteStandardOutput(const char* text, std::int32_t size) {
  if (size <= 0) return true;
  // Each LF as CR LF, all in one block so that one write carries the text.
  auto* bytes = static_cast<char*>(Allocate(static_cast<std::uint64_t>(size) * 2, false));
  if (bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  DWORD whole = 0;
  for (std::int32_t i = 0; i < size; ++i) {
    if (text[i] == '\n') bytes[whole++] = '\r';
    bytes[whole++] = text[i];
  }
  const bool written = WriteToStandardHandle(STD_OUTPUT_HANDLE, bytes, whole, nullptr);
  const DWORD why = GetLastError();
  Release(bytes);
  SetLastError(why);
  return written;
}

void Win32Platform::WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                                const PathChar* template_path) {
  if (size < 0) return;
  // The line and its CR LF in one block, so that one write carries both.
  const DWORD whole = static_cast<DWORD>(size) + 2;
  auto* bytes = static_cast<char*>(Allocate(whole, false));
  if (bytes == nullptr) return;
  std::memcpy(bytes, line, static_cast<std::size_t>(size));
  bytes[size] = '\r';
  bytes[size + 1] = '\n';
  if (destination[0] == L'-' && destination[1] == L'\0') {
    WriteToStandardHandle(STD_ERROR_HANDLE, bytes, whole, template_path);
  } else {
    AppendToLog(destination, bytes, whole, template_path);
  }
  Release(bytes);
}

std::int32_t Win32Platform::DescribeError(std::uint32_t code, char* text, std::int32_t capacity) {
  // The system sizes the message itself: a few of its messages are long.
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (length == 0 || words == nullptr) return 0;
  const std::int32_t stored =
      MessageToUtf8Line(words, static_cast<std::int32_t>(length), text, capacity);
  LocalFree(words);
  return stored;
}
