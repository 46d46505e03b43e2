/*
 * Carries out the real-file helpers on Win32: a scratch directory, files made, read, resized and
 * stamped, free space, and environment variables. UTF-8 paths from the tests are turned into
 * UTF-16 by NativePath before each wide call, and names from the system are turned back with Utf8.
 * Failures that a test cannot go on from throw std::runtime_error; queries report -1 or an empty
 * result instead. Handles opened here are closed before each function returns, except the one
 * NewFile owns until Close.
 */
#include "tests/support/real_files.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

// Both shares are granted so that other opens of the same file, by the test or the program under
// test, can succeed while this handle is open.
HANDLE OpenOrThrow(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE file =
      CreateFileW(NativePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return file;
}

// Two passes: the first asks for the length in bytes, the second fills a string of that length.
// The length is given explicitly, so no terminating null is counted, and an empty input gives an
// empty string.
std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace

// Tries the names ft-<process id>-1, ft-<process id>-2 and so on under the temporary folder until
// one can be created. The serial is static, so later scratch directories in the same process start
// past the names already taken; any error other than an existing name throws.
ScratchDir::ScratchDir() {
  wchar_t base[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, base);
  static unsigned serial = 0;
  for (;;) {
    const std::wstring candidate = std::wstring(base, n) + L"ft-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++serial);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = Utf8(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot make a scratch directory");
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(NativePath(path_), ignored)) {
    // Read-only entries, which SetReadOnly can leave, are reset to normal first, because Windows
    // refuses to delete a read-only file and remove_all would leave it behind.
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(NativePath(path_), ignored);
}

std::string ScratchDir::File(std::string_view name) const {
  return path_ + "\\" + std::string(name);
}

PathString NativePath(const std::string& utf8_path) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(),
                                       static_cast<int>(utf8_path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), static_cast<int>(utf8_path.size()),
                      wide.data(), size);
  return wide;
}

NewFile::NewFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(OpenOrThrow(path, GENERIC_WRITE, CREATE_ALWAYS))) {}

NewFile::~NewFile() { Close(); }

// One call hands at most 1 MiB to WriteFile and returns how many bytes it took, possibly fewer
// than `size`, or 0 on failure; a 3 MiB request, for example, moves at most 1 MiB.
std::int64_t NewFile::Write(const char* bytes, std::int64_t size) {
  // One call moves at most 1 MiB, well inside a DWORD.
  const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(size, std::int64_t{1} << 20));
  DWORD n = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes, chunk, &n, nullptr)) return 0;
  return n;
}

void NewFile::Flush() { FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)); }

bool NewFile::Close() {
  // -1 marks the handle as already closed, so a second Close, or the destructor after an explicit
  // Close, returns true without closing anything twice.
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != FALSE;
  handle_ = -1;
  return closed;
}

std::string ReadFileBytes(const std::string& path) {
  const HANDLE file = OpenOrThrow(path, GENERIC_READ, OPEN_EXISTING);
  std::string bytes;
  char block[65536];
  DWORD n = 0;
  while (ReadFile(file, block, sizeof block, &n, nullptr) && n > 0) bytes.append(block, n);
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  // Any attributes at all count as existing, so a directory passes too.
  return GetFileAttributesW(NativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeSparseFile(const std::string& path, std::int64_t size, std::string_view tail) {
  const HANDLE file = OpenOrThrow(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  DWORD ignored = 0;
  // The result is not checked: a file system without sparse files still gets a file of the full
  // size, only not sparse.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = size;
  bool made = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  if (made && !tail.empty()) {
    LARGE_INTEGER at;
    // The tail ends exactly at `size`: for size 100 and tail "ab" it is written at offsets 98 and
    // 99.
    at.QuadPart = size - static_cast<std::int64_t>(tail.size());
    DWORD n = 0;
    made = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &n, nullptr) &&
           n == tail.size();
  }
  CloseHandle(file);
  return made;
}

std::string ReadFileRange(const std::string& path, std::int64_t offset, std::int64_t size) {
  const HANDLE file = OpenOrThrow(path, GENERIC_READ, OPEN_EXISTING);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD n = 0;
  // A single ReadFile: the result is at most `size` bytes, fewer when the file ends before the
  // range does, and empty when the seek or the read fails.
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
      !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) {
    n = 0;
  }
  CloseHandle(file);
  bytes.resize(n);
  return bytes;
}

std::int64_t FreeSpace(const std::string& dir) {
  // The figure returned is the space available to this caller, which quotas can make smaller than
  // the disk's total free space.
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(NativePath(dir).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(available.QuadPart);
}

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void SetReadOnly(const std::string& path, bool read_only) {
  SetFileAttributesW(NativePath(path).c_str(),
                     read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

std::int64_t ModifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // Raw FILETIME ticks of 100 ns, meant only for comparing two stamps with each other; -1 when the
  // file cannot be queried.
  return (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

void SetOldModifiedTime(const std::string& path) {
  const HANDLE file = OpenOrThrow(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING);
  SYSTEMTIME first_second_of_2001{};
  first_second_of_2001.wYear = 2001;
  first_second_of_2001.wMonth = 1;
  first_second_of_2001.wDay = 1;
  FILETIME old{};
  bool set = SystemTimeToFileTime(&first_second_of_2001, &old) != FALSE;
  // Digits below the second, so that a stamp within the same second shows.
  ULARGE_INTEGER ticks;
  ticks.LowPart = old.dwLowDateTime;
  ticks.HighPart = old.dwHighDateTime;
  // FILETIME counts 100 ns ticks, so 1234567 adds 0.1234567 s.
  ticks.QuadPart += 1234567;
  old.dwLowDateTime = ticks.LowPart;
  old.dwHighDateTime = ticks.HighPart;
  // The same time is set as last access and last write time; creation time stays as it is.
  set = set && SetFileTime(file, nullptr, &old, &old);
  CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set the time of " + path);
}

void ResizeFile(const std::string& path, std::int64_t size) {
  const HANDLE file = OpenOrThrow(path, GENERIC_WRITE, OPEN_EXISTING);
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool resized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  if (!resized) throw std::runtime_error("cannot resize " + path);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(NativePath(name).c_str(),
                          value.empty() ? nullptr : NativePath(value).c_str());
}
