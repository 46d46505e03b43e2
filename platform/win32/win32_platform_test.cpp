// Windows-only behaviour of the platform: sharing with other handles, the
// inheritable handle, anonymous pipes, the command line and the report.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/fill_template_file.h"
#include "platform/room_margin.h"
#include "platform/win32/fill_lock_byte.h"
#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_platform.h"
#include "tests/support/real_files.h"

std::string NullDevicePath() { return "NUL"; }

bool WritingIsRefused(const std::string& path) {
  const HANDLE file =
      CreateFileW(NativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle ToFileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

class Win32FileTest : public testing::Test {
 protected:
  HANDLE OpenOther(DWORD access, DWORD share) {
    return CreateFileW(NativePath(path_).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  Win32Platform os_;
  ScratchDir dir_;
  std::string path_ = dir_.File("shared.txt");
};

TEST_F(Win32FileTest, OpensOnlyWhenOtherHandlesShareReadingAndWriting) {
  const struct {
    const char* what;
    DWORD holder_access;
    DWORD holder_share;
    bool opens;
  } cases[] = {
      {"reader sharing reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
       true},
      {"writer sharing reading and writing", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"reader sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"reader sharing only reading", GENERIC_READ, FILE_SHARE_READ, false},
      {"reader sharing only writing", GENERIC_READ, FILE_SHARE_WRITE, false},
      {"reader sharing nothing", GENERIC_READ, 0, false},
  };
  WriteFileBytes(path_, "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE holder = OpenOther(c.holder_access, c.holder_share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
    EXPECT_EQ(file != kInvalidHandle, c.opens);
    if (file != kInvalidHandle) {
      os_.CloseFile(file);
    } else {
      EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(holder);
  }
  EXPECT_EQ(ReadFileBytes(path_), "abc");
}

TEST_F(Win32FileTest, SharesReadingAndWritingButNotDeleting) {
  WriteFileBytes(path_, "abc");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);

  const HANDLE other = OpenOther(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

  // A newcomer that will not share writing cannot join a handle that writes.
  const HANDLE exclusive = OpenOther(GENERIC_READ, FILE_SHARE_READ);
  EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);

  EXPECT_FALSE(DeleteFileW(NativePath(path_).c_str()));
  EXPECT_TRUE(FileExists(path_));
  EXPECT_TRUE(os_.CloseFile(file));
}

TEST_F(Win32FileTest, GivesAnInheritableHandle) {
  WriteFileBytes(path_, "abc");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(ToHandle(file), &flags));
  EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
  EXPECT_TRUE(os_.CloseFile(file));
}

TEST(Win32PipeTest, TakesAnAnonymousPipeAsAPipeThatEndsWithBrokenPipe) {
  Win32Platform os;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const FileHandle pipe = ToFileHandle(read_end);
  EXPECT_EQ(os.QueryFileType(pipe), kFileTypePipe);
  EXPECT_EQ(os.SetPointer(pipe, 0, MoveMethod::Current), kInvalidSetFilePointer);
  EXPECT_NE(os.LastError(), kErrorNone);

  std::uint32_t done = 0;
  ASSERT_TRUE(os.WriteBytes(ToFileHandle(write_end), "ab", 2, &done));
  CloseHandle(write_end);
  char bytes[4] = {};
  EXPECT_TRUE(os.ReadBytes(pipe, bytes, sizeof bytes, &done));
  EXPECT_EQ(std::string(bytes, done), "ab");
  EXPECT_FALSE(os.ReadBytes(pipe, bytes, sizeof bytes, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(os.LastError(), kErrorBrokenPipe);
  EXPECT_TRUE(os.CloseFile(pipe));
}

TEST(Win32CommandLineTest, SplitsTheProcesssOwnCommandLine) {
  Win32Platform os;
  ArgumentList args;
  ASSERT_TRUE(os.SplitCommandLine(args));
  EXPECT_GE(args.count, 1);
  EXPECT_NE(args.block, nullptr);
  EXPECT_EQ(args.path != nullptr, args.count >= 2);
  EXPECT_EQ(args.value != nullptr, args.count >= 3);
  os.ReleaseArguments(args);
  EXPECT_EQ(args.block, nullptr);
}

// --- the report ---------------------------------------------------------

// Wine's ntdll names itself; Windows' does not. A few limits of wine's
// differ from what Windows documents, and the tests below say where.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sets FILLTEMPLATE_REPORT for one test and takes it away after.
class ReportSettingTest : public testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(L"FILLTEMPLATE_REPORT", nullptr); }
  Win32Platform os_;
};

TEST_F(ReportSettingTest, FollowsTheEnvironment) {
  // Windows documents values of up to 32767 characters; wine gives back
  // at most 32766 of them.
  const std::wstring long_value(UnderWine() ? 32766 : 32767, L'x');
  const struct {
    const char* what;
    const wchar_t* value;  // null: unset
    const wchar_t* expected;
  } cases[] = {
      {"unset", nullptr, nullptr},
      {"empty", L"", nullptr},
      {"standard error", L"-", L"-"},
      {"a log path", L"C:\\logs\\fill \u00e9t\u00e9.log", L"C:\\logs\\fill \u00e9t\u00e9.log"},
      {"the longest value the environment holds", long_value.c_str(), long_value.c_str()},
      {"a short value after a long one", L"a.log", L"a.log"},
      {"unset again", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetEnvironmentVariableW(L"FILLTEMPLATE_REPORT", c.value));
    const PathChar* setting = os_.Setting("FILLTEMPLATE_REPORT");
    if (c.expected == nullptr) {
      EXPECT_EQ(setting, nullptr);
    } else {
      ASSERT_NE(setting, nullptr);
      const std::wstring got(setting);
      EXPECT_EQ(got.size(), std::wcslen(c.expected));
      EXPECT_TRUE(got == c.expected);  // not printed: the longest value would fill pages
    }
  }
}

// FILLTEMPLATE_ENCODING is read by the same code into a buffer of its own:
// each setting keeps its value whatever the other holds. Any variable is
// read by its name alone, one the program has no setting for too.
TEST_F(ReportSettingTest, EncodingSettingIsReadApart) {
  const std::wstring long_value(4000, L'r');
  ASSERT_TRUE(SetEnvironmentVariableW(L"FILLTEMPLATE_ENCODING", L"utf-8"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"FILLTEMPLATE_REPORT", long_value.c_str()));
  const PathChar* report = os_.Setting("FILLTEMPLATE_REPORT");
  const PathChar* encoding = os_.Setting("FILLTEMPLATE_ENCODING");
  ASSERT_NE(report, nullptr);
  ASSERT_NE(encoding, nullptr);
  EXPECT_TRUE(std::wstring(report) == long_value);
  EXPECT_TRUE(std::wstring(encoding) == L"utf-8");
  ASSERT_TRUE(SetEnvironmentVariableW(L"FILLTEMPLATE_NOT_A_SETTING", L"x"));
  const PathChar* other = os_.Setting("FILLTEMPLATE_NOT_A_SETTING");
  SetEnvironmentVariableW(L"FILLTEMPLATE_NOT_A_SETTING", nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(std::wstring(other) == L"x");
  EXPECT_TRUE(std::wstring(report) == long_value);
  EXPECT_TRUE(std::wstring(encoding) == L"utf-8");
  ASSERT_TRUE(SetEnvironmentVariableW(L"FILLTEMPLATE_ENCODING", L""));
  EXPECT_EQ(os_.Setting("FILLTEMPLATE_ENCODING"), nullptr);
  SetEnvironmentVariableW(L"FILLTEMPLATE_ENCODING", nullptr);
  EXPECT_EQ(os_.Setting("FILLTEMPLATE_ENCODING"), nullptr);
}

class WriteReportTest : public testing::Test {
 protected:
  Win32Platform os_;
  ScratchDir dir_;
  std::string log_ = dir_.File("fill.log");
};

TEST_F(WriteReportTest, CreatesTheLogThenAppendsWholeLinesEndingCrLf) {
  EXPECT_FALSE(FileExists(log_));
  const std::string first = "filled app.ini: 0 \xc3\xa9";  // UTF-8 passes through as bytes
  os_.WriteReport(NativePath(log_).c_str(), first.data(), static_cast<std::int32_t>(first.size()),
                  nullptr);
  EXPECT_EQ(ReadFileBytes(log_), first + "\r\n");
  os_.WriteReport(NativePath(log_).c_str(), "second", 6, nullptr);
  os_.WriteReport(NativePath(log_).c_str(), "", 0, nullptr);
  EXPECT_EQ(ReadFileBytes(log_), first + "\r\nsecond\r\n\r\n");
}

TEST_F(WriteReportTest, AppendsAfterWhatAnotherProgramWrote) {
  WriteFileBytes(log_, "earlier line\r\nno line end yet");
  os_.WriteReport(NativePath(log_).c_str(), "report", 6, nullptr);
  EXPECT_EQ(ReadFileBytes(log_), "earlier line\r\nno line end yetreport\r\n");
}

TEST_F(WriteReportTest, WritesNothingWhereTheLogCannotBeMade) {
  const std::string missing = dir_.File("no-such-folder\\fill.log");
  os_.WriteReport(NativePath(missing).c_str(), "report", 6, nullptr);
  EXPECT_FALSE(FileExists(missing));
}

TEST_F(WriteReportTest, LeavesEveryLineWholeWhenThreadsShareOneLog) {
  // Windows appends each write of an append-only handle whole at the end.
  // Wine learns the end (fstat) and then writes there (pwrite), so the
  // writers also take turns on a lock; without it lines are lost or cut.
  // Each thread writes lines of its own letter, long enough that a write
  // split in two or landing over another would show.
  constexpr int kThreads = 6;
  constexpr int kLinesEach = 40;
  constexpr std::size_t kLineLength = 3000;
  struct Writer {
    Win32Platform* os;
    std::wstring path;
    std::string line;
  };
  std::vector<Writer> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.push_back(
        {&os_, NativePath(log_), std::string(kLineLength, static_cast<char>('a' + t))});
  }
  std::vector<HANDLE> threads;
  for (auto& writer : writers) {
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
          const auto* w = static_cast<const Writer*>(context);
          for (int i = 0; i < kLinesEach; ++i) {
            w->os->WriteReport(w->path.c_str(), w->line.data(),
                               static_cast<std::int32_t>(w->line.size()), nullptr);
          }
          return 0;
        },
        &writer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (const HANDLE thread : threads) CloseHandle(thread);

  const std::string log = ReadFileBytes(log_);
  ASSERT_EQ(log.size(), kThreads * kLinesEach * (kLineLength + 2));
  int lines_of[kThreads] = {};
  for (std::size_t at = 0; at < log.size(); at += kLineLength + 2) {
    const char letter = log[at];
    ASSERT_GE(letter, 'a');
    ASSERT_LT(letter, 'a' + kThreads);
    ASSERT_EQ(log.substr(at, kLineLength + 2), std::string(kLineLength, letter) + "\r\n")
        << "line at byte " << at;
    ++lines_of[letter - 'a'];
  }
  for (const int lines : lines_of) EXPECT_EQ(lines, kLinesEach);
}

TEST_F(WriteReportTest, WritesToTheInheritedStandardErrorHandle) {
  const HANDLE file =
      CreateFileW(NativePath(log_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, file));
  os_.WriteReport(L"-", "to standard error", 17, nullptr);
  os_.WriteReport(L"-", "again", 5, nullptr);
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(file);
  EXPECT_EQ(ReadFileBytes(log_), "to standard error\r\nagain\r\n");
  // Not a log file named "-" in the current folder.
  EXPECT_EQ(GetFileAttributesW(L"-"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WriteReportTest, TakesOnlyAWholeDashAsStandardError) {
  const std::string dash_file = dir_.File("-x");
  os_.WriteReport(NativePath(dash_file).c_str(), "to a file", 9, nullptr);
  EXPECT_EQ(ReadFileBytes(dash_file), "to a file\r\n");
}

TEST(DescribeErrorTest, GivesTheSystemsWordsOnOneLine) {
  Win32Platform os;
  const struct {
    const char* what;
    std::uint32_t code;
    bool has_words;
  } cases[] = {
      {"file not found", ERROR_FILE_NOT_FOUND, true},
      {"access denied", ERROR_ACCESS_DENIED, true},
      {"disk full", ERROR_DISK_FULL, true},
      {"lock violation", kErrorLockViolation, true},
      {"a code the system does not know", 0x2000ABCDu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char text[512];
    const std::int32_t size = os.DescribeError(c.code, text, sizeof text);
    if (!c.has_words) {
      EXPECT_EQ(size, 0);
      continue;
    }
    ASSERT_GT(size, 0);
    ASSERT_LE(size, static_cast<std::int32_t>(sizeof text));
    const std::string words(text, static_cast<std::size_t>(size));
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_NE(words.back(), ' ') << words;
    EXPECT_NE(words.find_first_not_of(' '), std::string::npos) << words;
  }
}

TEST(DescribeErrorTest, StoresAtMostTheCapacityAsAPrefixOfTheWholeLine) {
  Win32Platform os;
  char whole[512];
  const std::int32_t length = os.DescribeError(ERROR_FILE_NOT_FOUND, whole, sizeof whole);
  ASSERT_GT(length, 4);
  for (const std::int32_t capacity : {-1, 0, 1, 2, length - 1, length, length + 1}) {
    SCOPED_TRACE(capacity);
    char text[512];
    std::fill(std::begin(text), std::end(text), '#');
    const std::int32_t size = os.DescribeError(ERROR_FILE_NOT_FOUND, text, capacity);
    EXPECT_LE(size, std::max(capacity, 0));
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(size)),
              std::string(whole, static_cast<std::size_t>(size)));
    EXPECT_EQ(text[size], '#') << "a byte past the stored ones was written";
  }
}

// The line a message becomes: the system's messages here are in English,
// so the cut between characters is shown on messages made up for it.
TEST(MessageToUtf8LineTest, MakesOneLineAndCutsOnlyBetweenCharacters) {
  const struct {
    const wchar_t* message;
    std::int32_t capacity;
    const char* expected;
  } cases[] = {
      {L"The system cannot find the file specified.\r\n", 100,
       "The system cannot find the file specified."},
      {L"Trailing spaces and tabs \t \r\n \r\n", 100, "Trailing spaces and tabs"},
      {L"First line\r\nsecond line.\r\n", 100, "First line second line."},
      {L"Spaced line \r\nnext", 100, "Spaced line next"},
      {L"\r\n \r\n", 100, ""},
      {L"", 100, ""},
      {L"abc", 0, ""},
      {L"abc", 2, "ab"},
      {L"\u00e9t\u00e9", 5, "\xc3\xa9t\xc3\xa9"},  // two-byte characters, all fit
      {L"\u00e9t\u00e9", 4, "\xc3\xa9t"},          // the last one would be cut
      {L"\u00e9t\u00e9", 1, ""},                   // the first one would be cut
      {L"a\u20ac", 3, "a"},                        // three bytes
      {L"a\u20ac", 4, "a\xe2\x82\xac"},
      {L"a\U0001F600b", 4, "a"},  // four bytes from a surrogate pair
      {L"a\U0001F600b", 5, "a\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    std::wstring words(c.message);
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", expected " << c.expected);
    char text[128];
    std::fill(std::begin(text), std::end(text), '#');
    const std::int32_t size =
        MessageToUtf8Line(words.data(), static_cast<std::int32_t>(words.size()), text, c.capacity);
    ASSERT_GE(size, 0);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(size)), c.expected);
    EXPECT_EQ(text[size], '#');
  }
}

// --- the platform's failure paths, through stand-ins for its Win32 calls --------

// Stand-ins keep what they need in these, since a call table holds plain
// function pointers. Each test sets them before it changes the table.
int g_calls_seen = 0;
int g_fail_from_call = 0;  // the call (from 1) from which the stand-in fails
DWORD g_failure = ERROR_DISK_FULL;
ULONGLONG g_free_bytes = 0;
DWORD g_cluster_bytes = 4096;

// WriteFile that writes for real until call g_fail_from_call, which
// fails outright; then each call after fails too.
BOOL WINAPI WriteFileThatFails(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                               LPOVERLAPPED at) {
  if (++g_calls_seen >= g_fail_from_call) {
    if (written != nullptr) *written = 0;
    SetLastError(g_failure);
    return FALSE;
  }
  return RealWin32Calls().WriteFile(file, bytes, size, written, at);
}

// WriteFile that writes half of call g_fail_from_call for real and says so,
// without an error, as a write does when the disk fills up under it.
BOOL WINAPI WriteFileThatFallsShort(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                    LPOVERLAPPED at) {
  if (++g_calls_seen == g_fail_from_call) size /= 2;
  return RealWin32Calls().WriteFile(file, bytes, size, written, at);
}

BOOL WINAPI LockFileExThatFails(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) {
  SetLastError(g_failure);
  return FALSE;
}

BOOL WINAPI FreeSpaceOf(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total,
                        PULARGE_INTEGER free_bytes) {
  if (available != nullptr) available->QuadPart = g_free_bytes;
  if (total != nullptr) total->QuadPart = g_free_bytes;
  if (free_bytes != nullptr) free_bytes->QuadPart = g_free_bytes;
  return TRUE;
}

BOOL WINAPI ClustersOf(LPCWSTR, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                       LPDWORD free_clusters, LPDWORD clusters) {
  *sectors_per_cluster = g_cluster_bytes / 512;
  *bytes_per_sector = 512;
  *free_clusters = static_cast<DWORD>(g_free_bytes / g_cluster_bytes);
  *clusters = *free_clusters;
  return TRUE;
}

class FaultedCallsTest : public Win32FileTest {
 protected:
  void SetUp() override {
    g_calls_seen = 0;
    g_fail_from_call = 1;
    g_failure = ERROR_DISK_FULL;
  }
  void TearDown() override { Win32SystemCalls() = RealWin32Calls(); }

  // The file's last write time, read through a handle of the test's own.
  std::uint64_t WriteTime() {
    const HANDLE file = OpenOther(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  }
};

// A claim whose zero writes fail, at once, after some went through, or by
// falling short, leaves the file's length, bytes and write time as they were;
// its last error says why (a write that fell short, a full disk).
TEST_F(FaultedCallsTest, ClaimWhoseZeroWritesFailLeavesNoTrace) {
  const struct {
    const char* what;
    decltype(&::WriteFile) stand_in;
    int fail_from_call;
  } cases[] = {
      {"the first zero write fails", WriteFileThatFails, 1},
      {"a later zero write fails", WriteFileThatFails, 3},
      {"a zero write falls short", WriteFileThatFallsShort, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before(5000, 'k');
    WriteFileBytes(path_, before);
    SetOldModifiedTime(path_);
    const std::uint64_t time_before = WriteTime();
    const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
    ASSERT_NE(file, kInvalidHandle);
    g_calls_seen = 0;
    g_fail_from_call = c.fail_from_call;
    Win32SystemCalls().WriteFile = c.stand_in;
    EXPECT_FALSE(os_.Reserve(file, 400000));
    EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_DISK_FULL));
    Win32SystemCalls() = RealWin32Calls();
    EXPECT_TRUE(os_.CloseFile(file));
    EXPECT_EQ(FileSize(path_), 5000);
    EXPECT_TRUE(ReadFileBytes(path_) == before) << "the failed claim changed the bytes";
    EXPECT_EQ(WriteTime(), time_before);
  }
}

// A gathered write puts its runs one after the other at the position: the
// short ones staged together, one as long as the staging chunk or longer
// from where it lies. One of its writes that falls short ends it with the
// bytes the file took in all, with no error.
TEST_F(FaultedCallsTest, GatheredWritesPutTheirRunsInARowAndStopAtAShortWrite) {
  WriteFileBytes(path_, "0123456789");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);
  const std::string long_run(70000, 'L');
  const ByteRun runs[] = {{"ab", 2}, {long_run.data(), 70000}, {"cd", 2}, {"e", 1}};
  std::uint32_t done = 0;
  EXPECT_TRUE(os_.WriteGathered(file, runs, 4, &done));
  EXPECT_EQ(done, 70005u);
  EXPECT_EQ(ReadFileBytes(path_), "ab" + long_run + "cde");
  g_calls_seen = 0;
  g_fail_from_call = 2;  // the long run, after the staged "ab"
  Win32SystemCalls().WriteFile = WriteFileThatFallsShort;
  EXPECT_TRUE(os_.WriteGathered(file, runs, 4, &done));
  EXPECT_EQ(done, 2u + 35000u);
  EXPECT_EQ(g_calls_seen, 2);
  g_calls_seen = 0;
  g_fail_from_call = 1;
  Win32SystemCalls().WriteFile = WriteFileThatFails;
  EXPECT_FALSE(os_.WriteGathered(file, runs, 4, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_DISK_FULL));
  Win32SystemCalls() = RealWin32Calls();
  EXPECT_TRUE(os_.CloseFile(file));
  EXPECT_EQ(ReadFileBytes(path_), "ab" + long_run + "cde" + "ab" + long_run.substr(0, 35000));
}

// A lock held elsewhere may come back as a sharing violation; either way
// it is a held lock, worth waiting for. Any other failure is not.
TEST_F(FaultedCallsTest, SharingViolationFromTheLockIsAHeldLock) {
  WriteFileBytes(path_, "x");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);
  Win32SystemCalls().LockFileEx = LockFileExThatFails;
  const struct {
    DWORD failure;
    std::uint32_t seen;
  } cases[] = {
      {ERROR_LOCK_VIOLATION, kErrorLockViolation},
      {ERROR_SHARING_VIOLATION, kErrorLockViolation},
      {ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION},
  };
  for (const auto& c : cases) {
    g_failure = c.failure;
    EXPECT_FALSE(os_.TryLockForFill(file)) << c.failure;
    EXPECT_EQ(os_.LastError(), c.seen) << c.failure;
  }
  Win32SystemCalls() = RealWin32Calls();
  os_.CloseFile(file);
}

// The room check against a volume whose free space the test sets: the
// clusters of the growth and of the file system's map of them must fit,
// and an exact fit passes.
TEST_F(FaultedCallsTest, RoomCheckTakesAnExactFitAndNoMore) {
  WriteFileBytes(path_, "");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);
  Win32SystemCalls().GetDiskFreeSpaceExW = FreeSpaceOf;
  Win32SystemCalls().GetDiskFreeSpaceW = ClustersOf;
  const std::uint64_t cluster = g_cluster_bytes;
  for (const std::uint64_t clusters : {1u, 10u, 300u}) {
    const std::uint64_t needed = (clusters + MapBlocksFor(clusters, cluster)) * cluster;
    const auto whole = static_cast<std::int64_t>(clusters * cluster);
    SCOPED_TRACE(clusters);
    g_free_bytes = needed;
    EXPECT_TRUE(os_.CheckRoom(file, whole));       // a whole number of clusters: an exact fit
    EXPECT_TRUE(os_.CheckRoom(file, whole - 1));   // the last cluster not full
    EXPECT_FALSE(os_.CheckRoom(file, whole + 1));  // one byte into another cluster
    EXPECT_EQ(os_.LastError(), static_cast<std::uint32_t>(ERROR_DISK_FULL));
    g_free_bytes = needed - 1;
    EXPECT_FALSE(os_.CheckRoom(file, whole));
  }
  Win32SystemCalls() = RealWin32Calls();
  os_.CloseFile(file);
}

BOOL WINAPI FileInformationThatFails(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) {
  SetLastError(g_failure);
  return FALSE;
}

// Without the file's allocation the check cannot tell what the growth
// takes, so it leaves the question to the claim, however little room the
// volume shows.
TEST_F(FaultedCallsTest, RoomCheckWithoutTheFilesAllocationLeavesItToTheClaim) {
  WriteFileBytes(path_, "abc");
  const FileHandle file = os_.OpenExisting(NativePath(path_).c_str());
  ASSERT_NE(file, kInvalidHandle);
  Win32SystemCalls().GetFileInformationByHandleEx = FileInformationThatFails;
  Win32SystemCalls().GetDiskFreeSpaceExW = FreeSpaceOf;
  Win32SystemCalls().GetDiskFreeSpaceW = ClustersOf;
  g_free_bytes = 0;
  g_failure = ERROR_INVALID_PARAMETER;
  EXPECT_TRUE(os_.CheckRoom(file, 1 << 20));
  Win32SystemCalls() = RealWin32Calls();
  os_.CloseFile(file);
}

// --- the report's promises: it never creates FILE, never waits, and writes a
// whole line or none ----------------------------------------------------------

// Runs `work` on a thread of its own and tells whether it ended within ten
// seconds: a call that would wait for ever fails its test instead of
// holding the suite. A call that has not ended is left running.
bool EndsWithinTenSeconds(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        (*static_cast<std::function<void()>*>(context))();
        return 0;
      },
      held, 0, nullptr);
  if (thread == nullptr) {
    delete held;
    return false;
  }
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (ended) delete held;
  return ended;
}

// The standard handles a stand-in GetStdHandle gives, by STD_ERROR_HANDLE,
// STD_OUTPUT_HANDLE and STD_INPUT_HANDLE in that order.
HANDLE g_standard[3] = {};

HANDLE WINAPI StandardHandleOf(DWORD which) { return g_standard[which - STD_ERROR_HANDLE]; }

BOOL WINAPI IdentityThatFails(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// WriteFile that writes half of call g_fail_from_call for real and then
// says the disk was full, as a write may that fills the disk on its way.
BOOL WINAPI WriteFileThatFailsPartWay(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                      LPOVERLAPPED at) {
  if (++g_calls_seen != g_fail_from_call) {
    return RealWin32Calls().WriteFile(file, bytes, size, written, at);
  }
  RealWin32Calls().WriteFile(file, bytes, size / 2, written, at);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

class ReportPromiseTest : public FaultedCallsTest {
 protected:
  void SetUp() override {
    FaultedCallsTest::SetUp();
    for (DWORD which = STD_ERROR_HANDLE; which <= STD_INPUT_HANDLE; ++which) {
      g_standard[which - STD_ERROR_HANDLE] = GetStdHandle(which);
    }
  }

  void Report(const std::string& destination, const std::string& line) {
    os_.WriteReport(NativePath(destination).c_str(), line.data(),
                    static_cast<std::int32_t>(line.size()), NativePath(template_).c_str());
  }

  // A file for the test's own writes and looks, shared as the report shares.
  HANDLE Open(const std::string& path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(NativePath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(NativePath(dir_.File("*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name(found.cFileName);
      if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }

  std::string template_ = dir_.File("app.ini");
  std::string log_ = dir_.File("fill.log");
};

// Every spelling of a missing FILE as the log: nothing is made, so that a
// second run is refused too instead of filling an empty file.
TEST_F(ReportPromiseTest, NeverMakesAMissingTemplateAsItsLog) {
  const std::string folder = dir_.path();
  const std::string spellings[] = {
      template_,
      folder + "\\APP.INI",
      folder + "\\.\\app.ini",
      folder + "\\sub\\..\\app.ini",
      folder + "/app.ini",
      folder + "\\app.ini:log",
      folder + "\\app.ini.",
  };
  for (const std::string& log : spellings) {
    SCOPED_TRACE(log);
    Report(log, "refused");
    EXPECT_TRUE(Names().empty()) << Names().front();
  }
  // Relative to the current folder as well.
  wchar_t current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(NativePath(folder).c_str()));
  os_.WriteReport(L".\\app.ini", "refused", 7, L"app.ini");
  os_.WriteReport(L"app.ini", "refused", 7, L".\\APP.ini");
  SetCurrentDirectoryW(current);
  EXPECT_TRUE(Names().empty());
  // Any other log beside the missing FILE is made, with the line.
  Report(log_, "refused");
  EXPECT_EQ(ReadFileBytes(log_), "refused\r\n");
  EXPECT_FALSE(FileExists(template_));
}

// A write that the disk cuts short leaves no part of the line: the log is
// cut back to where the line began, and the next line is whole.
TEST_F(ReportPromiseTest, LogWriteCutShortLeavesNoPartOfTheLine) {
  const struct {
    const char* what;
    decltype(&::WriteFile) stand_in;
  } cases[] = {
      {"the write falls short", WriteFileThatFallsShort},
      {"the write fails part-way", WriteFileThatFailsPartWay},
      {"the write fails", WriteFileThatFails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(log_, "earlier\r\n");
    g_calls_seen = 0;
    g_fail_from_call = 1;
    Win32SystemCalls().WriteFile = c.stand_in;
    Report(log_, "filltemplate: a line the disk has no room for");
    Win32SystemCalls() = RealWin32Calls();
    EXPECT_EQ(ReadFileBytes(log_), "earlier\r\n");
    Report(log_, "next");
    EXPECT_EQ(ReadFileBytes(log_), "earlier\r\nnext\r\n");
  }
}

// The log's lock held elsewhere for longer than the report tries it: the
// run goes on without its line, and the log is as it was.
TEST_F(ReportPromiseTest, LogWhoseLockIsHeldElsewhereGetsNothingAndHoldsNothing) {
  WriteFileBytes(log_, "earlier\r\n");
  const HANDLE holder = Open(log_, GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED at = FillLockByte();
  ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
  EXPECT_TRUE(EndsWithinTenSeconds([this] { Report(log_, "while locked"); }));
  EXPECT_EQ(ReadFileBytes(log_), "earlier\r\n");
  UnlockFileEx(holder, 0, 1, 0, &at);
  CloseHandle(holder);
  Report(log_, "unlocked");
  EXPECT_EQ(ReadFileBytes(log_), "earlier\r\nunlocked\r\n");
}

// Standard error a pipe that is full and whose reader waits for the run:
// the run goes on, and the line comes whole once the reader drains it.
TEST_F(ReportPromiseTest, FullPipeAsStandardErrorHoldsNothing) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
  struct Filler {
    HANDLE pipe;
    std::string bytes = std::string(1 << 16, '#');
  } filler{write_end};
  const HANDLE filling = CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        auto* f = static_cast<Filler*>(context);
        DWORD written = 0;
        WriteFile(f->pipe, f->bytes.data(), static_cast<DWORD>(f->bytes.size()), &written, nullptr);
        return 0;
      },
      &filler, 0, nullptr);
  ASSERT_NE(filling, nullptr);
  // Full once the pipe holds its whole buffer.
  DWORD held = 0;
  for (int i = 0; i < 10000 && held < 4096; ++i) {
    Sleep(1);
    PeekNamedPipe(read_end, nullptr, 0, nullptr, &held, nullptr);
  }
  ASSERT_GE(held, 4096u);
  g_standard[0] = write_end;
  Win32SystemCalls().GetStdHandle = StandardHandleOf;
  template_ = dir_.File("t.ini");
  EXPECT_TRUE(EndsWithinTenSeconds([this] { Report("-", "filltemplate: t.ini: refused (1)"); }));
  Win32SystemCalls() = RealWin32Calls();

  const std::string expected = filler.bytes + "filltemplate: t.ini: refused (1)\r\n";
  std::string drained;
  char chunk[8192];
  for (int i = 0; i < 10000 && drained.size() < expected.size(); ++i) {
    DWORD ready = 0;
    PeekNamedPipe(read_end, nullptr, 0, nullptr, &ready, nullptr);
    DWORD got = 0;
    if (ready > 0 && ReadFile(read_end, chunk, sizeof chunk, &got, nullptr)) {
      drained.append(chunk, got);
    } else {
      Sleep(1);
    }
  }
  EXPECT_TRUE(drained == expected) << drained.size() << " bytes: ..."
                                   << drained.substr(drained.size() > 60 ? drained.size() - 60 : 0);
  WaitForSingleObject(filling, 10000);
  CloseHandle(filling);
  CloseHandle(read_end);
  CloseHandle(write_end);
}

// Where the file's identity cannot be read (wine, for a handle made from a
// Unix descriptor), the file's id tells standard error from the template.
TEST_F(ReportPromiseTest, StandardErrorWithoutItsIdentityIsToldApartByItsId) {
  WriteFileBytes(template_, "a=%d");
  WriteFileBytes(log_, "");
  const HANDLE other = Open(log_, GENERIC_WRITE);
  const HANDLE filled = Open(template_, GENERIC_WRITE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ASSERT_NE(filled, INVALID_HANDLE_VALUE);
  Win32SystemCalls().GetFileInformationByHandle = IdentityThatFails;
  Win32SystemCalls().GetStdHandle = StandardHandleOf;
  g_standard[0] = other;
  Report("-", "to another file");
  g_standard[0] = filled;
  Report("-", "into the template");
  Win32SystemCalls() = RealWin32Calls();
  CloseHandle(other);
  CloseHandle(filled);
  EXPECT_EQ(ReadFileBytes(log_), "to another file\r\n");
  EXPECT_EQ(ReadFileBytes(template_), "a=%d");
}

// A folder among the standard handles: they were not all given by the
// caller (wine hands its own descriptors over in place of closed ones), so
// standard error gets nothing, and a run's status is its own.
TEST_F(ReportPromiseTest, FolderAmongTheStandardHandlesMeansNoLine) {
  WriteFileBytes(log_, "");
  const HANDLE error = Open(log_, GENERIC_WRITE);
  const HANDLE folder = Open(dir_.path(), 0, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const struct {
    const char* what;
    HANDLE output;
    HANDLE input;
    const char* line;  // what standard error gets
  } cases[] = {
      {"standard output a folder", folder, input, ""},
      {"standard input a folder", output, folder, ""},
      {"neither a folder", output, input, "written\r\n"},
  };
  Win32SystemCalls().GetStdHandle = StandardHandleOf;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetFilePointer(error, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(error);
    g_standard[0] = error;
    g_standard[1] = c.output;
    g_standard[2] = c.input;
    Report("-", "written");
    EXPECT_EQ(ReadFileBytes(log_), c.line);
  }
  Win32SystemCalls() = RealWin32Calls();
  CloseHandle(error);
  CloseHandle(folder);
}

// The system platform, but for its command line, which it gives as the
// given FILE and VALUE: a whole run on the real system inside a test.
class GivenCommandLine final : public Platform {
 public:
  GivenCommandLine(Platform& os, const std::wstring& path) : os_(os), path_(path) {}

  bool SplitCommandLine(ArgumentList& args) override {
    args = ArgumentList{};
    args.count = 3;
    args.path = path_.c_str();
    args.value = u"v";
    return true;
  }
  void ReleaseArguments(ArgumentList& args) override { args = ArgumentList{}; }
  void* Allocate(std::uint64_t size, bool zeroed) override { return os_.Allocate(size, zeroed); }
  void* AllocatePlaced(std::uint64_t size) override { return os_.AllocatePlaced(size); }
  CopyPlaceRule CopyRule() override { return os_.CopyRule(); }
  void Release(void* block) override { os_.Release(block); }
  FileHandle OpenExisting(const PathChar* path) override { return os_.OpenExisting(path); }
  std::uint32_t QueryFileType(FileHandle file) override { return os_.QueryFileType(file); }
  std::uint32_t SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) override {
    return os_.SetPointer(file, distance, method);
  }
  bool SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                    std::int64_t* new_position) override {
    return os_.SetPointer64(file, distance, method, new_position);
  }
  bool ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                 std::uint32_t* done) override {
    return os_.ReadBytes(file, destination, size, done);
  }
  bool WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                  std::uint32_t* done) override {
    return os_.WriteBytes(file, source, size, done);
  }
  bool WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                     std::uint32_t* done) override {
    return os_.WriteGathered(file, runs, count, done);
  }
  bool SetEnd(FileHandle file) override { return os_.SetEnd(file); }
  bool CheckRoom(FileHandle file, std::int64_t length) override {
    return os_.CheckRoom(file, length);
  }
  bool Reserve(FileHandle file, std::int64_t length) override { return os_.Reserve(file, length); }
  bool TryLockForFill(FileHandle file) override { return os_.TryLockForFill(file); }
  bool UnlockForFill(FileHandle file) override { return os_.UnlockForFill(file); }
  void Pause(std::uint32_t milliseconds) override { os_.Pause(milliseconds); }
  bool CloseFile(FileHandle file) override { return os_.CloseFile(file); }
  void HoldInterrupts() override { os_.HoldInterrupts(); }
  std::int32_t PendingInterrupt() override { return os_.PendingInterrupt(); }
  void ReleaseInterrupts() override { os_.ReleaseInterrupts(); }
  bool IdentifyFile(FileHandle file, FileIdentity* identity) override {
    return os_.IdentifyFile(file, identity);
  }
  JournalFound FindJournal(const PathChar* path, FileHandle file, FileHandle* journal) override {
    return os_.FindJournal(path, file, journal);
  }
  FileHandle CreateJournal() override { return os_.CreateJournal(); }
  bool RemoveJournal() override { return os_.RemoveJournal(); }
  bool SyncFile(FileHandle file) override { return os_.SyncFile(file); }
  bool SyncJournalFolder() override { return os_.SyncJournalFolder(); }
  bool SetModified(FileHandle file, std::int64_t modified) override {
    return os_.SetModified(file, modified);
  }
  std::uint32_t LastError() override { return os_.LastError(); }
  const PathChar* Setting(const char* variable) override { return os_.Setting(variable); }
  void WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                   const PathChar* template_path) override {
    os_.WriteReport(destination, line, size, template_path);
  }
  bool WriteStandardOutput(const char* text, std::int32_t size) override {
    return os_.WriteStandardOutput(text, size);
  }
  std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) override {
    return os_.DescribeError(code, text, capacity);
  }

 private:
  Platform& os_;
  std::wstring path_;
};

// Standard handles that are not valid handles (none given, or closed)
// take no line, and a refused run stays refused with its file untouched.
TEST_F(ReportPromiseTest, RunWithoutValidStandardHandlesKeepsItsStatus) {
  Win32SystemCalls().GetStdHandle = StandardHandleOf;
  for (const HANDLE given : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SCOPED_TRACE(given == nullptr ? "null handles" : "INVALID_HANDLE_VALUE");
    WriteFileBytes(template_, "a=%d");
    for (HANDLE& standard : g_standard) standard = given;
    GivenCommandLine run(os_, NativePath(template_));
    EXPECT_EQ(FillTemplateFile(run, nullptr, L"-"), ExitStatus::Refused);
    EXPECT_EQ(ReadFileBytes(template_), "a=%d");
  }
  Win32SystemCalls() = RealWin32Calls();
}

}  // namespace
