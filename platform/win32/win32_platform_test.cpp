// Windows-only behaviour of the platform: sharing with other handles, the
// inheritable handle, anonymous pipes and the command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
