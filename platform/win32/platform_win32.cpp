#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/room_margin.h"
#include "platform/system_platform.h"
#include "platform/win32/long_path.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the value is handed out as UTF-16 units");

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

Win32Calls& Calls() { return Win32SystemCalls(); }

bool Move64(HANDLE file, std::int64_t distance, DWORD method, std::int64_t* new_position) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER now;
  if (!Calls().SetFilePointerEx(file, move, &now, method)) return false;
  if (new_position != nullptr) *new_position = now.QuadPart;
  return true;
}

// SetFilePointer without a high part is documented to refuse a position that
// does not fit in 32 bits, but not every implementation does (wine returns the
// low half). So the target of a relative move is checked here first. When the
// base cannot be learnt (pipes, devices), SetFilePointer answers alone.
bool BeyondThe32BitRange(HANDLE file, std::int32_t distance, MoveMethod method) {
  std::int64_t base = 0;
  if (method == MoveMethod::Current) {
    if (!Move64(file, 0, FILE_CURRENT, &base)) return false;
  } else if (method == MoveMethod::End) {
    LARGE_INTEGER size;
    if (!Calls().GetFileSizeEx(file, &size)) return false;
    base = size.QuadPart;
  }
  return base + distance > kLargest32BitPosition;
}

// Extends the file from `from` to `to` bytes by writing zeros at the end.
// Moving the end alone (SetEndOfFile) may only promise the room: wine, for
// one, makes a sparse file, and the fill's writes then find the disk full
// half-way. Written zeros hold their blocks on every file system.
bool WriteZerosUpTo(HANDLE file, std::int64_t from, std::int64_t to) {
  // In .bss, not the program file: it is only ever read.
  static char zeros[64 * 1024];
  if (!Move64(file, from, FILE_BEGIN, nullptr)) return false;
  for (std::int64_t left = to - from; left > 0;) {
    const DWORD chunk = left < static_cast<std::int64_t>(sizeof zeros)
                            ? static_cast<DWORD>(left)
                            : static_cast<DWORD>(sizeof zeros);
    DWORD written = 0;
    if (!Calls().WriteFile(file, zeros, chunk, &written, nullptr)) return false;
    if (written != chunk) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    left -= chunk;
  }
  return true;
}

// The free space on the file's volume that this user may use (quotas
// counted), and the volume's cluster size (0 when it cannot be learnt),
// asked of the folder that holds the file: a drive letter's root may lie on
// another volume than a folder mounted below it. -1 when it cannot be learnt.
std::int64_t FreeSpaceBeside(HANDLE file, std::uint64_t* cluster_size) {
  *cluster_size = 0;
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, VOLUME_NAME_DOS);
  if (needed == 0) return -1;
  auto* path = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(wchar_t)));
  if (path == nullptr) return -1;
  std::int64_t free_bytes = -1;
  const DWORD length = GetFinalPathNameByHandleW(file, path, needed, VOLUME_NAME_DOS);
  if (length > 0 && length < needed) {
    DWORD cut = length;
    while (cut > 0 && path[cut - 1] != L'\\') --cut;
    path[cut] = L'\0';  // the folder, with its trailing backslash
    ULARGE_INTEGER available;
    if (cut > 0 && Calls().GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) {
      free_bytes = static_cast<std::int64_t>(available.QuadPart & 0x7FFFFFFFFFFFFFFFull);
      DWORD sectors_per_cluster = 0;
      DWORD bytes_per_sector = 0;
      DWORD free_clusters = 0;
      DWORD clusters = 0;
      if (Calls().GetDiskFreeSpaceW(path, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                                    &clusters)) {
        *cluster_size = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
      }
    }
  }
  HeapFree(GetProcessHeap(), 0, path);
  return free_bytes;
}

// The fill lock is one byte far past any content the tool accepts (files
// stop at 2 GiB), which nothing else reads or writes, so a fill's lock never
// gets in the way of other programs' access to the file's bytes.
OVERLAPPED FillLockByte() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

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
void WriteToStandardHandle(DWORD which, const char* bytes, DWORD size,
                           const wchar_t* template_path) {
  const HANDLE given = GetStdHandle(which);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    if (!ReportMayWriteTo(given, template_path)) return;
    DWORD mode = 0;
    if (GetConsoleMode(given, &mode)) {
      WriteToConsole(given, bytes, size);
    } else {
      DWORD written = 0;
      WriteFile(given, bytes, size, &written, nullptr);
    }
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console != INVALID_HANDLE_VALUE) {
    WriteToConsole(console, bytes, size);
    CloseHandle(console);
  }
  FreeConsole();
}

// The value of the environment variable `name` into `buffer` (from the
// process heap, grown to fit and kept for the next call), or null when it
// is unset or empty. Asked for the size first: a value may be up to 32767
// characters long, and most runs have none at all.
const wchar_t* ReadSetting(const wchar_t* name, wchar_t*& buffer, std::uint32_t& capacity) {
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

bool Win32Platform::SplitCommandLine(ArgumentList& args) {
  args = ArgumentList{};
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  args.count = count;
  if (list == nullptr) return false;
  args.block = list;
  if (count >= 2) args.path = list[1];
  if (count >= 3) args.value = reinterpret_cast<const char16_t*>(list[2]);
  return true;
}

void Win32Platform::ReleaseArguments(ArgumentList& args) {
  LocalFree(args.block);
  args.block = nullptr;
  args.path = nullptr;
  args.value = nullptr;
}

void* Win32Platform::Allocate(std::uint64_t size, bool zeroed) {
  // No object may be larger than PTRDIFF_MAX; the heap refuses the rest.
  if (size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return nullptr;
  return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, static_cast<SIZE_T>(size));
}

void Win32Platform::Release(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

FileHandle Win32Platform::OpenExisting(const PathChar* path) {
  PathForOpen target;
  if (!MakePathForOpen(path, target)) return kInvalidHandle;
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof(inheritable);
  inheritable.lpSecurityDescriptor = nullptr;
  inheritable.bInheritHandle = TRUE;
  const HANDLE file = Calls().CreateFileW(target.text, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD why = GetLastError();
  ReleasePathForOpen(target);
  SetLastError(why);
  return reinterpret_cast<FileHandle>(file);
}

std::uint32_t Win32Platform::QueryFileType(FileHandle file) {
  return Calls().GetFileType(ToHandle(file));
}

std::uint32_t Win32Platform::SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) {
  const HANDLE handle = ToHandle(file);
  if (BeyondThe32BitRange(handle, distance, method)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Cleared first so that a caller can tell a refusal (a nonzero code) from
  // a position whose low half happens to read 0xFFFFFFFF.
  SetLastError(ERROR_SUCCESS);
  return Calls().SetFilePointer(handle, distance, nullptr, static_cast<DWORD>(method));
}

bool Win32Platform::SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                                 std::int64_t* new_position) {
  return Move64(ToHandle(file), distance, static_cast<DWORD>(method), new_position);
}

bool Win32Platform::ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                              std::uint32_t* done) {
  DWORD moved = 0;
  const BOOL ok = Calls().ReadFile(ToHandle(file), destination, size, &moved, nullptr);
  *done = moved;
  return ok != FALSE;
}

bool Win32Platform::WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                               std::uint32_t* done) {
  DWORD moved = 0;
  const BOOL ok = Calls().WriteFile(ToHandle(file), source, size, &moved, nullptr);
  *done = moved;
  return ok != FALSE;
}

bool Win32Platform::SetEnd(FileHandle file) {
  return Calls().SetEndOfFile(ToHandle(file)) != FALSE;
}

bool Win32Platform::CheckRoom(FileHandle file, std::int64_t length) {
  const HANDLE handle = ToHandle(file);
  // What the file holds on the disk already: its allocation, in whole
  // clusters, which the free space is counted in as well.
  FILE_STANDARD_INFO standard{};
  if (!Calls().GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return true;
  }
  const std::int64_t held = standard.AllocationSize.QuadPart > standard.EndOfFile.QuadPart
                                ? standard.AllocationSize.QuadPart
                                : standard.EndOfFile.QuadPart;
  if (standard.EndOfFile.QuadPart >= length || held >= length) return true;
  std::uint64_t cluster = 0;
  const std::int64_t available = FreeSpaceBeside(handle, &cluster);
  if (available < 0) return true;
  // The clusters the growth takes, and those the file system's map of them
  // may take beside them.
  const auto growth = static_cast<std::uint64_t>(length - held);
  std::uint64_t needed = growth;
  if (cluster > 0) {
    const std::uint64_t clusters = (growth + cluster - 1) / cluster;
    needed = (clusters + MapBlocksFor(clusters, cluster)) * cluster;
  }
  if (needed <= static_cast<std::uint64_t>(available)) return true;
  SetLastError(ERROR_DISK_FULL);
  return false;
}

bool Win32Platform::Reserve(FileHandle file, std::int64_t length) {
  const HANDLE handle = ToHandle(file);
  LARGE_INTEGER size;
  if (!Calls().GetFileSizeEx(handle, &size)) return false;
  if (size.QuadPart >= length) return true;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  if (!Calls().GetFileTime(handle, &created, &accessed, &written)) return false;
  std::int64_t here = 0;
  if (!Move64(handle, 0, FILE_CURRENT, &here)) return false;
  bool reserved = WriteZerosUpTo(handle, size.QuadPart, length);
  if (!reserved) {
    // A refused fill leaves no trace: the length back if it changed, then
    // the times as they were (the cut stamps the file too).
    const DWORD why = GetLastError();
    LARGE_INTEGER now;
    if (Calls().GetFileSizeEx(handle, &now) && now.QuadPart != size.QuadPart &&
        Move64(handle, size.QuadPart, FILE_BEGIN, nullptr)) {
      Calls().SetEndOfFile(handle);
    }
    Calls().SetFileTime(handle, &created, &accessed, &written);
    SetLastError(why);
  }
  if (!Move64(handle, here, FILE_BEGIN, nullptr)) reserved = false;
  return reserved;
}

bool Win32Platform::TryLockForFill(FileHandle file) {
  OVERLAPPED at = FillLockByte();
  if (Calls().LockFileEx(ToHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                         0, &at)) {
    return true;
  }
  // Windows reports a held lock as a lock violation, some file systems as
  // a sharing violation; both mean "wait and try again".
  if (GetLastError() == ERROR_SHARING_VIOLATION) SetLastError(ERROR_LOCK_VIOLATION);
  return false;
}

bool Win32Platform::UnlockForFill(FileHandle file) {
  OVERLAPPED at = FillLockByte();
  return Calls().UnlockFileEx(ToHandle(file), 0, 1, 0, &at) != FALSE;
}

void Win32Platform::Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

bool Win32Platform::CloseFile(FileHandle file) {
  return Calls().CloseHandle(ToHandle(file)) != FALSE;
}

std::uint32_t Win32Platform::LastError() { return GetLastError(); }

Win32Platform::~Win32Platform() {
  Release(report_setting_);
  Release(encoding_setting_);
}

const PathChar* Win32Platform::ReportSetting() {
  return ReadSetting(L"FILLTEMPLATE_REPORT", report_setting_, report_capacity_);
}

const PathChar* Win32Platform::EncodingSetting() {
  return ReadSetting(L"FILLTEMPLATE_ENCODING", encoding_setting_, encoding_capacity_);
}

void Win32Platform::WriteStandardOutput(const char* text, std::int32_t size) {
  if (size <= 0) return;
  // Each LF as CR LF, all in one block so that one write carries the text.
  auto* bytes = static_cast<char*>(Allocate(static_cast<std::uint64_t>(size) * 2, false));
  if (bytes == nullptr) return;
  DWORD whole = 0;
  for (std::int32_t i = 0; i < size; ++i) {
    if (text[i] == '\n') bytes[whole++] = '\r';
    bytes[whole++] = text[i];
  }
  WriteToStandardHandle(STD_OUTPUT_HANDLE, bytes, whole, nullptr);
  Release(bytes);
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

Win32Calls RealWin32Calls() {
  return Win32Calls{::CreateFileW,         ::GetFileType,       ::SetFilePointer,
                    ::SetFilePointerEx,    ::GetFileSizeEx,     ::ReadFile,
                    ::WriteFile,           ::SetEndOfFile,      ::GetFileInformationByHandleEx,
                    ::GetDiskFreeSpaceExW, ::GetDiskFreeSpaceW, ::GetFileTime,
                    ::SetFileTime,         ::LockFileEx,        ::UnlockFileEx,
                    ::CloseHandle};
}

Win32Calls& Win32SystemCalls() {
  static Win32Calls calls = RealWin32Calls();
  return calls;
}

Platform& SystemPlatform() {
  static Win32Platform system_platform;
  return system_platform;
}
