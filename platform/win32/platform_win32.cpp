// The Win32 platform: the command line, memory and the file roles over the
// Win32 calls themselves (through the table of win32_calls.h).
#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/room_margin.h"
#include "platform/system_platform.h"
#include "platform/win32/fill_lock_byte.h"
#include "platform/win32/long_path.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the value is handed out as UTF-16 units");

namespace {

// A handle travels through the roles as an integer, as Win32 hands it to
// inheriting processes.
HANDLE ToHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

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

}  // namespace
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

namespace {

// Windows' own gathered write asks for unbuffered, page-sized buffers: the
// runs are staged instead, the short ones together in a chunk of this many
// bytes, each run at least as long written from where it lies.
constexpr std::uint32_t kGatherChunk = std::uint32_t{64} << 10;

// One WriteFile of `size` bytes, adding what it moved to `done`: false when
// it failed or fell short, which ends the gathered write.
bool WriteWhole(HANDLE file, const void* source, std::uint32_t size, std::uint32_t* done,
                bool* ok) {
  DWORD moved = 0;
  *ok = Calls().WriteFile(file, source, size, &moved, nullptr) != FALSE;
  *done += moved;
  return *ok && moved == size;
}

}  // namespace

bool Win32Platform::WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                                  std::uint32_t* done) {
  *done = 0;
  const HANDLE handle = ToHandle(file);
  unsigned char chunk[kGatherChunk];
  std::uint32_t staged = 0;
  bool ok = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ByteRun& run = runs[i];
    if (staged > 0 && staged + run.size > kGatherChunk) {
      if (!WriteWhole(handle, chunk, staged, done, &ok)) return ok;
      staged = 0;
    }
    if (run.size >= kGatherChunk) {
      if (!WriteWhole(handle, run.bytes, run.size, done, &ok)) return ok;
      continue;
    }
    std::memcpy(chunk + staged, run.bytes, run.size);
    staged += run.size;
  }
  if (staged > 0) WriteWhole(handle, chunk, staged, done, &ok);
  return ok;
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

Win32Calls RealWin32Calls() {
  return Win32Calls{::CreateFileW,
                    ::GetFileType,
                    ::SetFilePointer,
                    ::SetFilePointerEx,
                    ::GetFileSizeEx,
                    ::ReadFile,
                    ::WriteFile,
                    ::SetEndOfFile,
                    ::GetFileInformationByHandleEx,
                    ::GetDiskFreeSpaceExW,
                    ::GetDiskFreeSpaceW,
                    ::GetFileTime,
                    ::SetFileTime,
                    ::LockFileEx,
                    ::UnlockFileEx,
                    ::CloseHandle,
                    ::GetFileInformationByHandle,
                    ::GetStdHandle,
                    ::GetFinalPathNameByHandleW,
                    ::GetSecurityInfo,
                    ::OpenProcessToken,
                    ::GetTokenInformation,
                    ::DeleteFileW,
                    ::FlushFileBuffers};
}

Win32Calls& Win32SystemCalls() {
  static Win32Calls calls = RealWin32Calls();
  return calls;
}

Platform& SystemPlatform() {
  static Win32Platform system_platform;
  return system_platform;
}
