// The journal role over the real Win32 calls: the name it looks at, what
// it takes for a journal and what it refuses, the access list it creates
// the journal with, and the failures of each call it makes.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"
#include "tests/support/real_files.h"

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

constexpr DWORD kInjected = ERROR_IO_DEVICE;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The running user's SID, copied out of the token.
std::vector<BYTE> RunningUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE room[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, room, sizeof room, &size));
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(room)->User.Sid;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// A security descriptor owned by `owner`, whose access list allows `owner`
// everything and `access` to each of `others`.
class Descriptor {
 public:
  Descriptor(PSID owner, const std::vector<PSID>& others, DWORD access) {
    const auto dacl = reinterpret_cast<PACL>(list_);
    InitializeAcl(dacl, sizeof list_, ACL_REVISION);
    AddAccessAllowedAce(dacl, ACL_REVISION, FILE_ALL_ACCESS, owner);
    for (PSID sid : others) AddAccessAllowedAce(dacl, ACL_REVISION, access, sid);
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&descriptor_, owner, FALSE);
    SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE);
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  alignas(DWORD) BYTE list_[1024];
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_;
};

struct WellKnownSid {
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    CreateWellKnownSid(type, nullptr, bytes, &size);
  }
  PSID sid() { return bytes; }
  BYTE bytes[SECURITY_MAX_SID_SIZE];
};

bool MakeFileWith(const std::string& path, SECURITY_ATTRIBUTES* attributes) {
  const HANDLE file = CreateFileW(NativePath(path).c_str(), GENERIC_WRITE, 0, attributes,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool OwnerIs(const std::string& path, PSID expected) {
  const HANDLE file = CreateFileW(NativePath(path).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR block = nullptr;
  const bool read = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, nullptr, nullptr, &block) == ERROR_SUCCESS;
  CloseHandle(file);
  const bool same = read && EqualSid(owner, expected);
  LocalFree(block);
  return same;
}

class JournalFilesTest : public testing::Test {
 protected:
  void TearDown() override {
    Win32SystemCalls() = RealWin32Calls();
    if (file_ != kInvalidHandle) os_.CloseFile(file_);
  }

  // Opens FILE (made with `bytes` first) as a fill opens it.
  FileHandle OpenFile(const std::string& bytes = "a=%d") {
    WriteFileBytes("\\\\?\\" + path_, bytes);  // at any length
    file_ = os_.OpenExisting(NativePath(path_).c_str());
    EXPECT_NE(file_, kInvalidHandle);
    return file_;
  }

  JournalFound Find(FileHandle* journal) {
    return os_.FindJournal(NativePath(path_).c_str(), file_, journal);
  }

  Win32Platform os_;
  ScratchDir dir_;
  std::string path_ = dir_.File("app.ini");
  std::string journal_path_ = dir_.File("app.ini.filltemplate-journal");
  FileHandle file_ = kInvalidHandle;
};

// The journal made for a fill is owned by the running user, and its access
// list, protected from the folder's, allows that user alone in; the
// look-up then takes it for a journal.
TEST_F(JournalFilesTest, CreatedJournalLetsTheRunningUserAloneIn) {
  OpenFile();
  FileHandle journal = kInvalidHandle;
  ASSERT_EQ(Find(&journal), JournalFound::None);
  journal = os_.CreateJournal();
  ASSERT_NE(journal, kInvalidHandle);
  EXPECT_TRUE(FileExists(journal_path_));

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR block = nullptr;
  ASSERT_EQ(GetSecurityInfo(ToHandle(journal), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &block),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<BYTE> user = RunningUserSid();
  EXPECT_TRUE(EqualSid(owner, user.data()));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(block, &control, &revision));
  // Wine keeps no list of its own for a file: it shows the file's mode as
  // one, with SYSTEM in it, and no protection.
  if (!UnderWine()) {
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  }
  ASSERT_NE(dacl, nullptr);
  int users = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags & INHERITED_ACE, 0);
    if (UnderWine() && IsWellKnownSid(&allowed->SidStart, WinLocalSystemSid)) continue;
    EXPECT_TRUE(EqualSid(&allowed->SidStart, user.data())) << "someone else let in";
    EXPECT_TRUE(allowed->Mask == GENERIC_ALL || allowed->Mask == FILE_ALL_ACCESS)
        << std::hex << allowed->Mask;
    ++users;
  }
  EXPECT_EQ(users, 1);
  LocalFree(block);
  EXPECT_TRUE(os_.CloseFile(journal));

  EXPECT_EQ(Find(&journal), JournalFound::Found);
  ASSERT_NE(journal, kInvalidHandle);
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteBytes(journal, "MAGIC", 5, &done));
  EXPECT_TRUE(os_.SyncFile(journal));
  EXPECT_TRUE(os_.CloseFile(journal));
  EXPECT_EQ(ReadFileBytes(journal_path_), "MAGIC");
}

// Each thing the journal's name may hold, and what the look-up makes of it.
TEST_F(JournalFilesTest, LooksOnceAndJudgesWhatTheNameHolds) {
  std::vector<BYTE> user = RunningUserSid();
  WellKnownSid everyone(WinWorldSid);
  WellKnownSid system(WinLocalSystemSid);
  WellKnownSid administrators(WinBuiltinAdministratorsSid);
  const struct {
    const char* what;
    std::function<bool(const std::string&)> plant;  // false: cannot be built here
    JournalFound found;
  } cases[] = {
      {"nothing", [](const std::string&) { return true; }, JournalFound::None},
      {"the user's own, for the user alone",
       [&](const std::string& at) {
         Descriptor mine(user.data(), {}, 0);
         return MakeFileWith(at, mine.attributes());
       },
       JournalFound::Found},
      {"the user's own, SYSTEM and the Administrators let in too",
       [&](const std::string& at) {
         Descriptor mine(user.data(), {system.sid(), administrators.sid()}, FILE_ALL_ACCESS);
         return MakeFileWith(at, mine.attributes());
       },
       JournalFound::Found},
      {"a folder",
       [](const std::string& at) { return CreateDirectoryW(NativePath(at).c_str(), nullptr); },
       JournalFound::NotRegular},
      {"everyone may read it",
       [&](const std::string& at) {
         Descriptor open(user.data(), {everyone.sid()}, FILE_GENERIC_READ);
         return MakeFileWith(at, open.attributes());
       },
       JournalFound::OpenToOthers},
      {"no access list at all",
       [&](const std::string& at) {
         if (!MakeFileWith(at, nullptr)) return false;
         const HANDLE file = CreateFileW(NativePath(at).c_str(), WRITE_DAC, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         const DWORD set = SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, nullptr, nullptr);
         CloseHandle(file);
         return set == ERROR_SUCCESS;
       },
       JournalFound::OpenToOthers},
      {"owned by everyone",
       [&](const std::string& at) {
         Descriptor theirs(everyone.sid(), {}, 0);
         // Wine keeps no owner of a file's own: it shows its Unix owner's.
         return MakeFileWith(at, theirs.attributes()) && OwnerIs(at, everyone.sid());
       },
       JournalFound::NotOwned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFile();
    if (!c.plant(journal_path_)) {
      std::printf("[ SKIPPED  ] %s: cannot be built here (error %lu)\n", c.what, GetLastError());
    } else {
      FileHandle journal = kInvalidHandle;
      EXPECT_EQ(Find(&journal), c.found);
      EXPECT_EQ(journal != kInvalidHandle, c.found == JournalFound::Found);
      if (journal != kInvalidHandle) os_.CloseFile(journal);
      EXPECT_EQ(ReadFileBytes(path_), "a=%d");
    }
    os_.CloseFile(file_);
    file_ = kInvalidHandle;
    RemoveDirectoryW(NativePath(journal_path_).c_str());
    RemoveFile(journal_path_);
    RemoveFile(path_);
  }
}

// A file whose name leaves no room for the journal's ending: nothing is
// looked at and nothing can be created.
TEST_F(JournalFilesTest, NameTooLongForTheJournalIsUnreachable) {
  path_ = dir_.File(std::string(240, 'n'));
  OpenFile();
  FileHandle journal = kInvalidHandle;
  EXPECT_EQ(Find(&journal), JournalFound::Unreachable);
  EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(journal, kInvalidHandle);
  EXPECT_EQ(os_.CreateJournal(), kInvalidHandle);
}

// The journal lies beside the file a link ends at, not beside the link.
TEST_F(JournalFilesTest, LooksBesideTheFileALinkEndsAt) {
  ScratchDir elsewhere;
  const std::string target = elsewhere.File("real.ini");
  WriteFileBytes(target, "a=%d");
  // Wine 8 says yes to the link and makes none.
  if (!CreateSymbolicLinkW(NativePath(path_).c_str(), NativePath(target).c_str(), 0) ||
      !FileExists(path_)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  file_ = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file_, kInvalidHandle);
  FileHandle journal = kInvalidHandle;
  ASSERT_EQ(Find(&journal), JournalFound::None);
  journal = os_.CreateJournal();
  ASSERT_NE(journal, kInvalidHandle);
  os_.CloseFile(journal);
  EXPECT_TRUE(FileExists(elsewhere.File("real.ini.filltemplate-journal")));
  EXPECT_FALSE(FileExists(journal_path_));
}

// A file deep in folders whose path is longer than MAX_PATH: the journal
// is looked for, made and removed beside it all the same.
TEST_F(JournalFilesTest, TakesPathsLongerThanMaxPath) {
  std::string folder = dir_.path();
  std::vector<std::string> folders;
  while (folder.size() < 300) {
    folder += "\\" + std::string(50, 'd');
    ASSERT_TRUE(CreateDirectoryW(NativePath("\\\\?\\" + folder).c_str(), nullptr));
    folders.push_back(folder);
  }
  path_ = folder + "\\app.ini";
  journal_path_ = "\\\\?\\" + path_ + ".filltemplate-journal";
  OpenFile();
  FileHandle journal = kInvalidHandle;
  EXPECT_EQ(Find(&journal), JournalFound::None);
  journal = os_.CreateJournal();
  ASSERT_NE(journal, kInvalidHandle);
  EXPECT_TRUE(os_.CloseFile(journal));
  EXPECT_TRUE(FileExists(journal_path_));
  EXPECT_EQ(Find(&journal), JournalFound::Found);
  EXPECT_TRUE(os_.CloseFile(journal));
  EXPECT_TRUE(os_.RemoveJournal());
  EXPECT_FALSE(FileExists(journal_path_));
  os_.CloseFile(file_);
  file_ = kInvalidHandle;
  DeleteFileW(NativePath("\\\\?\\" + path_).c_str());
  for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
    RemoveDirectoryW(NativePath("\\\\?\\" + *at).c_str());
  }
}

// Creation is new only: an existing name is left as it was, and removal
// takes the journal's name away.
TEST_F(JournalFilesTest, CreatesNewOnlyAndRemovesByName) {
  OpenFile();
  FileHandle journal = kInvalidHandle;
  EXPECT_FALSE(os_.RemoveJournal()) << "removed before any look-up";
  EXPECT_EQ(os_.CreateJournal(), kInvalidHandle) << "created before any look-up";
  ASSERT_EQ(Find(&journal), JournalFound::None);
  WriteFileBytes(journal_path_, "someone's");
  EXPECT_EQ(os_.CreateJournal(), kInvalidHandle);
  EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadFileBytes(journal_path_), "someone's");
  RemoveFile(journal_path_);

  journal = os_.CreateJournal();
  ASSERT_NE(journal, kInvalidHandle);
  EXPECT_TRUE(os_.CloseFile(journal));
  EXPECT_TRUE(os_.SyncJournalFolder());
  EXPECT_TRUE(os_.RemoveJournal());
  EXPECT_FALSE(FileExists(journal_path_));
  EXPECT_FALSE(os_.RemoveJournal());
  EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Find(&journal), JournalFound::None);
}

// The identity is the same through any handle of the file and another
// file's differs; its length and time are the file's own, and the time set
// is the write time read back.
TEST_F(JournalFilesTest, IdentifiesTheFileAndSetsItsWriteTime) {
  OpenFile("12345");
  SetOldModifiedTime(path_);
  FileIdentity first;
  ASSERT_TRUE(os_.IdentifyFile(file_, &first));
  const FileHandle again = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(again, kInvalidHandle);
  FileIdentity second;
  ASSERT_TRUE(os_.IdentifyFile(again, &second));
  os_.CloseFile(again);
  EXPECT_EQ(first.volume, second.volume);
  EXPECT_EQ(first.index, second.index);
  EXPECT_EQ(first.owner, second.owner);
  EXPECT_EQ(first.length, 5);
  EXPECT_EQ(first.modified, ModifiedTime(path_));

  const std::string other_path = dir_.File("other.ini");
  WriteFileBytes(other_path, "1");
  const FileHandle other = os_.OpenExisting(NativePath(other_path).c_str());
  ASSERT_NE(other, kInvalidHandle);
  FileIdentity theirs;
  ASSERT_TRUE(os_.IdentifyFile(other, &theirs));
  os_.CloseFile(other);
  EXPECT_NE(theirs.index, first.index);
  EXPECT_EQ(theirs.volume, first.volume);
  EXPECT_EQ(theirs.owner, first.owner);

  const std::int64_t set = first.modified + 98765432;
  ASSERT_TRUE(os_.SetModified(file_, set));
  EXPECT_EQ(ModifiedTime(path_), set);
  ASSERT_TRUE(os_.IdentifyFile(file_, &second));
  EXPECT_EQ(second.modified, set);
  EXPECT_TRUE(os_.SyncFile(file_));
}

HANDLE WINAPI CreateFileThatFails(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                  HANDLE) {
  SetLastError(kInjected);
  return INVALID_HANDLE_VALUE;
}
DWORD WINAPI FinalPathThatFails(HANDLE, LPWSTR, DWORD, DWORD) {
  SetLastError(kInjected);
  return 0;
}
DWORD WINAPI SecurityThatFails(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                               PACL*, PSECURITY_DESCRIPTOR*) {
  return kInjected;
}
BOOL WINAPI TokenThatFails(HANDLE, DWORD, PHANDLE) {
  SetLastError(kInjected);
  return FALSE;
}
BOOL WINAPI TokenInformationThatFails(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) {
  SetLastError(kInjected);
  return FALSE;
}
BOOL WINAPI InformationThatFails(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
  SetLastError(kInjected);
  return FALSE;
}
BOOL WINAPI DeleteThatFails(LPCWSTR) {
  SetLastError(kInjected);
  return FALSE;
}
BOOL WINAPI FlushThatFails(HANDLE) {
  SetLastError(kInjected);
  return FALSE;
}
BOOL WINAPI SetTimeThatFails(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) {
  SetLastError(kInjected);
  return FALSE;
}

HANDLE WINAPI CreateFileThatIsDenied(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

// A name this user may not open for reading and writing is no journal this
// user made, which lets its maker do everything: someone else's. (Root
// under wine opens any file, so the system is told to deny it here.)
TEST_F(JournalFilesTest, NameThisUserMayNotOpenIsSomeoneElses) {
  OpenFile();
  WriteFileBytes(journal_path_, "someone's");
  Win32SystemCalls().CreateFileW = CreateFileThatIsDenied;
  FileHandle journal = kInvalidHandle;
  EXPECT_EQ(Find(&journal), JournalFound::NotOwned);
  EXPECT_EQ(journal, kInvalidHandle);
  Win32SystemCalls() = RealWin32Calls();
  EXPECT_EQ(ReadFileBytes(journal_path_), "someone's");
}

// Each call the role makes, failed through the table: the role's call
// fails with the system's error, and nothing is created or removed. Where
// the system cannot name the file the handle ends at, the journal is
// looked for beside the path as given.
TEST_F(JournalFilesTest, FailedCallGivesFailureWithTheError) {
  enum class Step { Find, FindFound, Create, Remove, Identify, Sync, SetTime };
  const struct {
    const char* what;
    std::function<void(Win32Calls&)> fail;
    Step step;
    JournalFound found;  // of the look-up steps
  } cases[] = {
      {"open, look-up", [](Win32Calls& c) { c.CreateFileW = CreateFileThatFails; }, Step::Find,
       JournalFound::Unreachable},
      {"final path, look-up",
       [](Win32Calls& c) { c.GetFinalPathNameByHandleW = FinalPathThatFails; }, Step::FindFound,
       JournalFound::Found},
      {"security, look-up", [](Win32Calls& c) { c.GetSecurityInfo = SecurityThatFails; },
       Step::FindFound, JournalFound::Unreachable},
      {"token, look-up", [](Win32Calls& c) { c.OpenProcessToken = TokenThatFails; },
       Step::FindFound, JournalFound::Unreachable},
      {"information, look-up",
       [](Win32Calls& c) { c.GetFileInformationByHandle = InformationThatFails; }, Step::FindFound,
       JournalFound::Unreachable},
      {"create", [](Win32Calls& c) { c.CreateFileW = CreateFileThatFails; }, Step::Create,
       JournalFound::None},
      {"token, create", [](Win32Calls& c) { c.OpenProcessToken = TokenThatFails; }, Step::Create,
       JournalFound::None},
      {"token information, create",
       [](Win32Calls& c) { c.GetTokenInformation = TokenInformationThatFails; }, Step::Create,
       JournalFound::None},
      {"remove", [](Win32Calls& c) { c.DeleteFileW = DeleteThatFails; }, Step::Remove,
       JournalFound::None},
      {"information, identify",
       [](Win32Calls& c) { c.GetFileInformationByHandle = InformationThatFails; }, Step::Identify,
       JournalFound::None},
      {"security, identify", [](Win32Calls& c) { c.GetSecurityInfo = SecurityThatFails; },
       Step::Identify, JournalFound::None},
      {"flush", [](Win32Calls& c) { c.FlushFileBuffers = FlushThatFails; }, Step::Sync,
       JournalFound::None},
      {"set time", [](Win32Calls& c) { c.SetFileTime = SetTimeThatFails; }, Step::SetTime,
       JournalFound::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFile();
    FileHandle journal = kInvalidHandle;
    ASSERT_EQ(Find(&journal), JournalFound::None);
    if (c.step == Step::FindFound || c.step == Step::Remove) {
      journal = os_.CreateJournal();
      ASSERT_NE(journal, kInvalidHandle);
      os_.CloseFile(journal);
      journal = kInvalidHandle;
    }
    SetLastError(ERROR_SUCCESS);
    c.fail(Win32SystemCalls());
    bool succeeded = false;
    switch (c.step) {
      case Step::Find:
      case Step::FindFound: {
        const JournalFound found = Find(&journal);
        succeeded = found == JournalFound::Found;
        EXPECT_EQ(found, c.found);
        break;
      }
      case Step::Create:
        journal = os_.CreateJournal();
        succeeded = journal != kInvalidHandle;
        break;
      case Step::Remove:
        succeeded = os_.RemoveJournal();
        break;
      case Step::Identify: {
        FileIdentity identity;
        succeeded = os_.IdentifyFile(file_, &identity);
        break;
      }
      case Step::Sync:
        succeeded = os_.SyncFile(file_);
        break;
      case Step::SetTime:
        succeeded = os_.SetModified(file_, 0);
        break;
    }
    const std::uint32_t error = os_.LastError();
    Win32SystemCalls() = RealWin32Calls();
    if (journal != kInvalidHandle) os_.CloseFile(journal);
    if (c.found == JournalFound::Found) {
      EXPECT_TRUE(succeeded);
    } else {
      EXPECT_FALSE(succeeded);
      EXPECT_EQ(error, kInjected);
    }
    EXPECT_EQ(FileExists(journal_path_), c.step == Step::FindFound || c.step == Step::Remove);
    os_.CloseFile(file_);
    file_ = kInvalidHandle;
    RemoveFile(journal_path_);
  }
}

}  // namespace
