// The Win32 platform's output: the settings it reads from the environment,
// the opt-in report (standard error or a log), standard output for the
// options, and the system's messages, all as UTF-8 lines.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win32/report_log.h"
#include "platform/win32/template_identity.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"

namespace {

// How long the run waits for its report's line to be written: writing it
// takes a few milliseconds, and a destination that holds it longer may
// hold it for ever.
constexpr DWORD kReportWaitMilliseconds = 1000;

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

// Whether the standard handles are all the caller's. None hands over a
// folder as one; but wine, when it starts a program whose standard
// descriptors are closed, leaves its own descriptors under their numbers:
// the current folder first, then its connection to its server. A write
// into that connection ends the run with status 0 (`>&- 2>&-`) or holds it,
// and wine's server with it, for ever (`<&- >&- 2>&-`). So a folder among
// them means that none of them is written to.
bool StandardHandlesAreTheCallers() {
  for (DWORD which = STD_ERROR_HANDLE; which <= STD_INPUT_HANDLE; ++which) {
    const HANDLE given = Win32SystemCalls().GetStdHandle(which);
    FILE_STANDARD_INFO standard;
    if (GetFileType(given) == FILE_TYPE_DISK &&
        Win32SystemCalls().GetFileInformationByHandleEx(given, FileStandardInfo, &standard,
                                                        sizeof standard) &&
        standard.Directory) {
      return false;
    }
  }
  return true;
}

// Writes the whole text to the standard handle the program was given
// (`which`: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE; a file or a pipe when
// its caller captures it), else to the console of the process that started
// it, else nowhere: a windowed program has no console of its own, and
// neither the report nor --help must open one. A given handle that is not
// valid, or that is the template file (`template_path`), gets nothing, and
// so do all of them when they are not all the caller's.
// False when a write to a given file or pipe failed or was cut short, with
// the last error telling why; true otherwise.
bool WriteToStandardHandle(DWORD which, const char* bytes, DWORD size,
                           const wchar_t* template_path) {
  const HANDLE given = Win32SystemCalls().GetStdHandle(which);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    if (!StandardHandlesAreTheCallers() || !MayWriteBesideTemplate(given, template_path)) {
      return true;
    }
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

// The report's line on its way, in one block from the process heap: this
// record, then the template's and the log's paths (copies: the run gives
// its own back once it stops waiting), then the line's bytes. The writer
// thread reads nothing else.
struct ReportDelivery {
  const wchar_t* log;  // null: standard error
  const wchar_t* template_path;
  const char* bytes;
  DWORD size;
};

DWORD WINAPI DeliverReport(void* context) {
  const auto* delivery = static_cast<const ReportDelivery*>(context);
  if (delivery->log == nullptr) {
    WriteToStandardHandle(STD_ERROR_HANDLE, delivery->bytes, delivery->size,
                          delivery->template_path);
  } else {
    AppendToLog(delivery->log, delivery->bytes, delivery->size, delivery->template_path);
  }
  return 0;
}

// Copies `text` (zero-ended) to `to`; returns the unit after its zero.
wchar_t* CopyPath(wchar_t* to, const wchar_t* text) {
  do {
    *to++ = *text;
  } while (*text++ != L'\0');
  return to;
}

std::uint64_t PathUnits(const wchar_t* text) {
  std::uint64_t units = 1;
  while (*text++ != L'\0') ++units;
  return units;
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
  while (settings_ != nullptr) {
    SettingText* next = settings_->next;
    Release(settings_->text);
    Release(settings_);
    settings_ = next;
  }
  ForgetJournal();
}

const PathChar* Win32Platform::Setting(const char* variable) {
  SettingText* kept = settings_;
  while (kept != nullptr && std::strcmp(kept->variable, variable) != 0) kept = kept->next;
  if (kept == nullptr) {
    kept = static_cast<SettingText*>(HeapAlloc(GetProcessHeap(), 0, sizeof(SettingText)));
    if (kept == nullptr) return nullptr;
    *kept = SettingText{settings_, variable, nullptr, 0};
    settings_ = kept;
  }
  return ReadSetting(variable, kept->text, kept->capacity);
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
  const bool to_standard_error = destination[0] == L'-' && destination[1] == L'\0';
  const wchar_t* no_template = L"";
  const wchar_t* template_text = template_path != nullptr ? template_path : no_template;
  const std::uint64_t units =
      PathUnits(template_text) + (to_standard_error ? 0 : PathUnits(destination));
  auto* delivery = static_cast<ReportDelivery*>(Allocate(
      sizeof(ReportDelivery) + units * sizeof(wchar_t) + static_cast<DWORD>(size) + 2, false));
  if (delivery == nullptr) return;
  auto* paths = reinterpret_cast<wchar_t*>(delivery + 1);
  delivery->template_path = template_path != nullptr ? paths : nullptr;
  wchar_t* next = CopyPath(paths, template_text);
  delivery->log = to_standard_error ? nullptr : next;
  if (!to_standard_error) next = CopyPath(next, destination);
  // The line and its CR LF together, so that one write carries both.
  auto* bytes = reinterpret_cast<char*>(next);
  std::memcpy(bytes, line, static_cast<std::size_t>(size));
  bytes[size] = '\r';
  bytes[size + 1] = '\n';
  delivery->bytes = bytes;
  delivery->size = static_cast<DWORD>(size) + 2;
  // A destination may hold a write for ever: a full pipe whose reader
  // waits for the run to end, a console whose output is paused, a log on a
  // share that went away. The write runs on a thread of its own, which the
  // run waits for only so long; after that the thread keeps the block, and
  // the process's end takes both away, with whatever write is still held.
  const HANDLE writer = CreateThread(nullptr, 0, DeliverReport, delivery, 0, nullptr);
  if (writer == nullptr) {
    Release(delivery);
    return;
  }
  if (WaitForSingleObject(writer, kReportWaitMilliseconds) == WAIT_OBJECT_0) Release(delivery);
  CloseHandle(writer);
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
