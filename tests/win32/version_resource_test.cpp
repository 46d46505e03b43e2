// The built program's resources, read back the way Explorer and PowerShell
// read them: the version must be the project's, in every place it shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

namespace {

// Reads the built program's version block once per test, and each test then queries that block
// with VerQueryValueW.
class VersionResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zero when the file has no version resource or cannot be read; the assertion ends the test
    // before a zero-sized block is fetched.
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource in " << ProgramPath();
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
  }

  // One value of the U.S. English, Unicode string table; empty when missing.
  std::wstring StringValue(const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    // For a string value the length counts characters including the terminating zero, so zero
    // means missing or empty; otherwise the string is read up to that zero.
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value));
  }

  // Declared before `block` and set at construction, so it is ready when SetUp runs.
  const PathString program = NativePath(ProgramPath());
  std::vector<unsigned char> block;
};

TEST_F(VersionResourceTest, FixedVersionIsTheProjectVersion) {
  void* value = nullptr;
  UINT length = 0;
  // The root key gives the fixed-size binary record rather than a string.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG puts its second argument in the high word, so for a version 1.2.3 the most
  // significant half is 0x00010002 and the least 0x00030000.
  const DWORD high = MAKELONG(FT_EXPECTED_MINOR, FT_EXPECTED_MAJOR);
  const DWORD low = MAKELONG(0, FT_EXPECTED_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResourceTest, StringTableNamesTheProgramAndItsVersion) {
  EXPECT_EQ(StringValue(L"FileVersion"), FT_EXPECTED_VERSION);
  EXPECT_EQ(StringValue(L"ProductVersion"), FT_EXPECTED_VERSION);
  EXPECT_EQ(StringValue(L"ProductName"), L"filltemplate");
  EXPECT_EQ(StringValue(L"OriginalFilename"), L"filltemplate.exe");
  EXPECT_EQ(StringValue(L"FileDescription"), L"Fills a text template in place");
}

TEST(ManifestResourceTest, CarriesTheVersionAsInvokerAndLongPathAwareness) {
  // Loaded only as data and resource image, so none of the program's code runs.
  const HMODULE image = LoadLibraryExW(NativePath(ProgramPath()).c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest resource";
  const HGLOBAL loaded = LoadResource(image, found);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(image, found));
  // Freed only after the string has copied the resource, since the locked pointer points into the
  // loaded image.
  FreeLibrary(image);

  // A manifest's identity version has four parts, so 1.2.3 is expected there as 1.2.3.0.
  const std::string version = std::string(FT_EXPECTED_VERSION_A) + ".0";
  EXPECT_NE(manifest.find("name=\"filltemplate\" version=\"" + version + "\""), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;
}

}  // namespace
