// The journal role over Win32 calls. The journal lives beside the file the
// open handle ends at: its name comes from the handle's final path, so a
// symbolic link or a junction on the way leads to the real file's folder,
// and that path, already in its \\?\ form, takes long paths as it is. The
// path is kept from the look-up on, for the creation and the removal.
//
// Who may use a journal is read from its owner and its access list: it is
// taken only when its owner is the running user or the file's owner, and
// when its list allows no one else in. SYSTEM and the Administrators group
// count as no one else: they may take any file on the machine anyway, and
// wine lists SYSTEM in the list of every file it has no list for.
#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/win32/long_path.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"

namespace {

Win32Calls& Calls() { return Win32SystemCalls(); }

HANDLE ToHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr)
}

constexpr wchar_t kJournalSuffix[] = L".filltemplate-journal";
constexpr DWORD kSuffixUnits = sizeof kJournalSuffix / sizeof(wchar_t) - 1;
// The longest name of a folder entry on NTFS, on FAT32 (its long names) and
// on exFAT, and the longest path the system takes in the \\?\ form.
constexpr DWORD kLongestName = 255;
constexpr DWORD kLongestPath = 32767;

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

std::int64_t FromTwoHalves(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

// A SID as one number: FNV-1a over its bytes.
std::uint64_t Digest(PSID sid) {
  std::uint64_t hash = 14695981039346656037ull;
  if (sid == nullptr) return hash;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  for (DWORD i = 0, size = GetLengthSid(sid); i < size; ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

// An open file's owner and access list, inside the block the system
// allocated for them.
struct FileSecurity {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR block = nullptr;

  FileSecurity() = default;
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;
  ~FileSecurity() {
    if (block != nullptr) LocalFree(block);
  }
};

bool ReadSecurity(HANDLE file, SECURITY_INFORMATION parts, FileSecurity* security) {
  const DWORD error = Calls().GetSecurityInfo(file, SE_FILE_OBJECT, parts, &security->owner,
                                              nullptr, &security->dacl, nullptr, &security->block);
  if (error == ERROR_SUCCESS) return true;
  security->block = nullptr;
  return Fail(error);
}

// The running user's SID, from the process's token.
struct RunningUser {
  TOKEN_USER token;
  BYTE sid_room[SECURITY_MAX_SID_SIZE];
  PSID Sid() { return token.User.Sid; }
};

bool ReadRunningUser(RunningUser* user) {
  HANDLE token = nullptr;
  if (!Calls().OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const BOOL read = Calls().GetTokenInformation(token, TokenUser, user, sizeof *user, &size);
  const DWORD error = GetLastError();
  Calls().CloseHandle(token);
  return read != FALSE || Fail(error);
}

bool IsTrusted(PSID sid, PSID owner, PSID user) {
  return EqualSid(sid, owner) || EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether the access list lets anyone else in: no list at all, an entry
// that allows someone else, or an entry of a kind not read here. Entries
// that deny take nothing but away; inherit-only ones apply to a folder's
// children, which a file has none of.
bool LetsOthersIn(PACL dacl, PSID owner, PSID user) {
  if (dacl == nullptr) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    if (!IsTrusted(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, owner, user)) return true;
  }
  return false;
}

// What the look-up opened under the journal's name: only a file on a disk
// (no folder, reparse point or device), owned by the running user or the
// file's owner, whose access list lets no one else in.
JournalFound Judge(HANDLE journal, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!Calls().GetFileInformationByHandle(journal, &information)) return JournalFound::Unreachable;
  constexpr DWORD kNotRegular =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((information.dwFileAttributes & kNotRegular) != 0 ||
      Calls().GetFileType(journal) != FILE_TYPE_DISK) {
    return JournalFound::NotRegular;
  }
  RunningUser user;
  FileSecurity journal_security;
  FileSecurity file_security;
  if (!ReadRunningUser(&user) ||
      !ReadSecurity(journal, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                    &journal_security) ||
      !ReadSecurity(file, OWNER_SECURITY_INFORMATION, &file_security)) {
    return JournalFound::Unreachable;
  }
  PSID owner = journal_security.owner;
  if (owner == nullptr ||
      (!EqualSid(owner, user.Sid()) &&
       (file_security.owner == nullptr || !EqualSid(owner, file_security.owner)))) {
    return JournalFound::NotOwned;
  }
  if (LetsOthersIn(journal_security.dacl, owner, user.Sid())) return JournalFound::OpenToOthers;
  return JournalFound::Found;
}

wchar_t* Units(SIZE_T count) {
  auto* units = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, count * sizeof(wchar_t)));
  if (units == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return units;
}

// `path` (`length` units) with the journal's ending, in a new block from
// the process heap; null with the last error set when its last name would
// be longer than a folder entry's.
wchar_t* WithJournalSuffix(const wchar_t* path, DWORD length) {
  DWORD name = length;
  while (name > 0 && path[name - 1] != L'\\' && path[name - 1] != L'/') --name;
  if (length - name + kSuffixUnits > kLongestName || length > kLongestPath - kSuffixUnits) {
    Fail(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  wchar_t* joined = Units(SIZE_T{length} + kSuffixUnits + 1);
  if (joined == nullptr) return nullptr;
  std::memcpy(joined, path, length * sizeof(wchar_t));
  std::memcpy(joined + length, kJournalSuffix, sizeof kJournalSuffix);
  return joined;
}

// The final path of the file the handle ends at, with the journal's
// ending; null when the system cannot give it.
wchar_t* FinalJournalPath(HANDLE file) {
  constexpr DWORD kForm = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = Calls().GetFinalPathNameByHandleW(file, nullptr, 0, kForm);  // its zero too
  wchar_t* final_path = needed > 0 ? Units(needed) : nullptr;
  if (final_path == nullptr) return nullptr;
  const DWORD length = Calls().GetFinalPathNameByHandleW(file, final_path, needed, kForm);
  // A path that grew between the two calls (a folder renamed) is not taken.
  wchar_t* journal =
      length > 0 && length < needed ? WithJournalSuffix(final_path, length) : nullptr;
  const DWORD error = GetLastError();
  HeapFree(GetProcessHeap(), 0, final_path);
  SetLastError(error);
  return journal;
}

// The journal's path beside `path` as given, in the form CreateFileW takes
// at any length (long_path.h).
wchar_t* GivenJournalPath(const wchar_t* path) {
  wchar_t* joined = WithJournalSuffix(path, static_cast<DWORD>(std::wcslen(path)));
  if (joined == nullptr) return nullptr;
  PathForOpen form;
  const bool formed = MakePathForOpen(joined, form);
  if (formed && form.block == nullptr) return joined;  // short: as given
  wchar_t* literal = nullptr;
  if (formed) {
    const SIZE_T units = std::wcslen(form.text) + 1;
    literal = Units(units);
    if (literal != nullptr) std::memcpy(literal, form.text, units * sizeof(wchar_t));
    ReleasePathForOpen(form);
  }
  const DWORD error = GetLastError();
  HeapFree(GetProcessHeap(), 0, joined);
  SetLastError(error);
  return literal;
}

// The journal's full path, beside the file the open handle ends at; where
// the system cannot name that file (wine names none longer than MAX_PATH,
// a volume may have no drive letter), beside the path as given. Null with
// the last error set when no path can be formed.
wchar_t* JournalPathOf(const wchar_t* path, HANDLE file) {
  wchar_t* journal = FinalJournalPath(file);
  if (journal != nullptr || GetLastError() == ERROR_FILENAME_EXCED_RANGE || path == nullptr) {
    return journal;
  }
  return GivenJournalPath(path);
}

// What an open of the name that failed says: nothing is there; a file
// this user may not read and write, which no journal this user made is
// (each lets its maker do everything), so someone else's as far as this
// user can tell; or a name that could not be looked at.
JournalFound Unopened(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) return JournalFound::None;
  if (error == ERROR_ACCESS_DENIED) return JournalFound::NotOwned;
  return JournalFound::Unreachable;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void Win32Platform::ForgetJournal() {
  if (journal_path_ != nullptr) HeapFree(GetProcessHeap(), 0, journal_path_);
  journal_path_ = nullptr;
}

bool Win32Platform::IdentifyFile(FileHandle file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  FileSecurity security;
  if (!Calls().GetFileInformationByHandle(ToHandle(file), &information) ||
      !ReadSecurity(ToHandle(file), OWNER_SECURITY_INFORMATION, &security)) {
    return false;
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = static_cast<std::uint64_t>(
      FromTwoHalves(information.nFileIndexHigh, information.nFileIndexLow));
  identity->owner = Digest(security.owner);
  identity->length = FromTwoHalves(information.nFileSizeHigh, information.nFileSizeLow);
  identity->modified = FromTwoHalves(information.ftLastWriteTime.dwHighDateTime,
                                     information.ftLastWriteTime.dwLowDateTime);
  return true;
}

// One open of the name, which never follows a reparse point of the
// journal's own name and opens a folder too (backup semantics), so that
// the judge sees what is there; everything else about it is read from the
// open handle.
JournalFound Win32Platform::FindJournal(const PathChar* path, FileHandle file,
                                        FileHandle* journal) {
  *journal = kInvalidHandle;
  ForgetJournal();
  journal_path_ = JournalPathOf(path, ToHandle(file));
  if (journal_path_ == nullptr) return JournalFound::Unreachable;
  const HANDLE found = Calls().CreateFileW(
      journal_path_, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (found == INVALID_HANDLE_VALUE) return Unopened(GetLastError());
  const JournalFound judged = Judge(found, ToHandle(file));
  if (judged != JournalFound::Found) {
    const DWORD error = GetLastError();
    Calls().CloseHandle(found);
    SetLastError(error);
    return judged;
  }
  *journal = reinterpret_cast<FileHandle>(found);
  return JournalFound::Found;
}

// New only (CREATE_NEW fails on any existing name, a link's included),
// owned by the running user and with an access list, protected from the
// folder's inherited entries, that lets that user alone in. Never
// FILE_FLAG_DELETE_ON_CLOSE: a killed fill must leave its journal behind.
FileHandle Win32Platform::CreateJournal() {
  if (journal_path_ == nullptr) {
    Fail(ERROR_INVALID_HANDLE);
    return kInvalidHandle;
  }
  RunningUser user;
  if (!ReadRunningUser(&user)) return kInvalidHandle;
  alignas(DWORD) BYTE list[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  auto* dacl = reinterpret_cast<PACL>(list);
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(dacl, sizeof list, ACL_REVISION) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, user.Sid()) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor, user.Sid(), FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return kInvalidHandle;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const HANDLE journal =
      Calls().CreateFileW(journal_path_, GENERIC_READ | GENERIC_WRITE, kShareAll, &attributes,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<FileHandle>(journal);
}

bool Win32Platform::RemoveJournal() {
  if (journal_path_ == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return Calls().DeleteFileW(journal_path_) != FALSE;
}

bool Win32Platform::SyncFile(FileHandle file) {
  return Calls().FlushFileBuffers(ToHandle(file)) != FALSE;
}

// Nothing to do, and nothing Win32 could do: a folder cannot be flushed.
// NTFS writes its folder entries' changes to its own log, and a file's
// flush commits that log up to its point, so the journal's creation is on
// the disk once the journal's flush has returned. Its removal may be lost
// to a power loss; the next fill then finds a whole journal of a file that
// holds the complete output, and finishes it. FAT32 and exFAT keep no log:
// there a power loss may lose the entry itself, as doc/safety.md says.
bool Win32Platform::SyncJournalFolder() { return true; }

bool Win32Platform::SetModified(FileHandle file, std::int64_t modified) {
  const auto time = static_cast<std::uint64_t>(modified);
  FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  return Calls().SetFileTime(ToHandle(file), nullptr, nullptr, &written) != FALSE;
}
