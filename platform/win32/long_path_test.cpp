// The form in which a path reaches CreateFileW: exactly as given below the
// MAX_PATH length, the resolved \\?\ form from there on.
#include "platform/win32/long_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/case_names.h"

namespace {

std::wstring CurrentDirectory() {
  wchar_t here[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  std::wstring dir(here, n);
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}

// A path of `length` characters: `head`, then `x` up to the length.
std::wstring PathOfLength(const std::wstring& head, std::size_t length) {
  return head + std::wstring(length - head.size(), L'x');
}

std::wstring Opened(const std::wstring& path) {
  PathForOpen target;
  EXPECT_TRUE(MakePathForOpen(path.c_str(), target));
  const std::wstring text = target.text;
  if (path.size() < kLongPathLength) {
    EXPECT_EQ(target.text, path.c_str()) << "a short path is handed over as it is";
  }
  ReleasePathForOpen(target);
  EXPECT_EQ(target.block, nullptr);
  return text;
}

struct Case {
  const char* name;
  std::wstring given;
  std::wstring opened;  // empty: the path as given
};

class PathForOpenCases : public ::testing::TestWithParam<Case> {};

TEST_P(PathForOpenCases, ReachesCreateFileInTheRightForm) {
  const Case& c = GetParam();
  EXPECT_EQ(Opened(c.given), c.opened.empty() ? c.given : c.opened);
}

const std::wstring kTail259 = std::wstring(259 - 3, L'x');
const std::wstring kLongName = std::wstring(300, L'y');

INSTANTIATE_TEST_SUITE_P(
    LongPath, PathForOpenCases,
    ::testing::Values(
        // Below the length nothing is resolved, so that what works today keeps working.
        Case{"RelativeShortAsGiven", L"sub/../a.txt", L""}, Case{"DeviceNameAsGiven", L"NUL", L""},
        Case{"Longest259AsGiven", L"C:\\" + kTail259, L""},
        Case{"LengthOf260Resolved", PathOfLength(L"C:\\", 260),
             L"\\\\?\\" + PathOfLength(L"C:\\", 260)},
        // Long paths: `.`, `..` and `/` resolved, as the system resolves a short path.
        Case{"AbsoluteWithDotsAndSlashes", L"C:/d/./e/../" + kLongName,
             L"\\\\?\\C:\\d\\" + kLongName},
        Case{"UncShare", L"\\\\server\\share\\d\\..\\" + kLongName,
             L"\\\\?\\UNC\\server\\share\\" + kLongName},
        Case{"UncWithSlashes", L"//server/share/" + kLongName,
             L"\\\\?\\UNC\\server\\share\\" + kLongName},
        // Already literal forms go as they are.
        Case{"ExtendedFormAsGiven", L"\\\\?\\C:\\d\\..\\" + kLongName, L""},
        Case{"DeviceFormAsGiven", L"\\\\.\\C:\\" + kLongName, L""}),
    ByName());

TEST(PathForOpen, LongRelativePathIsResolvedAgainstTheCurrentDirectory) {
  const std::wstring relative = L"a\\..\\b/" + kLongName;
  EXPECT_EQ(Opened(relative), L"\\\\?\\" + CurrentDirectory() + L"b\\" + kLongName);
}

TEST(PathForOpen, LongPathEndingInADeviceNameOpensTheDevice) {
  // GetFullPathNameW maps a final device name to its \\.\ form, which must not get a second prefix.
  const std::wstring path = L"C:\\" + kLongName + L"\\NUL";
  const std::wstring opened = Opened(path);
  EXPECT_TRUE(opened == L"\\\\.\\NUL" || opened == L"\\\\?\\" + path)
      << ::testing::PrintToString(opened);
}

}  // namespace
