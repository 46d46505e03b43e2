// Hostile and extreme input for the real program: huge widths and
// precisions, long values, templates of nothing but special bytes, every
// byte after a '%', files at the buffer's 32-bit limit, and the longest
// output allowed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/case_names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/sample_text.h"

namespace {

using namespace std::string_literals;

using HostileInput = ProgramTest;

TEST_F(HostileInput, HugeWidthIsRefusedWithoutSpendingOnThePadding) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fill("[%2147483647S]", "abc"), 1);
  EXPECT_EQ(after, "[%2147483647S]");
  // A padding actually produced would take seconds and gigabytes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(HostileInput, HugePrecisionHasNoEffect) {
  EXPECT_EQ(Fill("[%.2147483647S]", "abc"), 0);
  EXPECT_EQ(after, "[abc]");
}

TEST_F(HostileInput, WidthDigitsWrapModulo2To32) {
  EXPECT_EQ(Fill("[%4294967299S]", "abc"), 0);  // 2^32 + 3
  EXPECT_EQ(after, "[abc]");
}

TEST_F(HostileInput, LongValue) {
  const std::string value(30000, 'v');
  EXPECT_EQ(Fill("<%S>\n", value), 0);
  EXPECT_EQ(after, "<" + value + ">\r\n");
}

struct SpecialBytes {
  const char* name;
  std::string before;
  int status;
  std::string after;
};

class OnlySpecialBytes : public HostileInput, public ::testing::WithParamInterface<SpecialBytes> {};

TEST_P(OnlySpecialBytes, AreHandledAsText) {
  EXPECT_EQ(Fill(GetParam().before, "v"), GetParam().status);
  EXPECT_EQ(after, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, OnlySpecialBytes,
    ::testing::Values(
        SpecialBytes{"OnePercent", "%", 0, ""}, SpecialBytes{"OddPercents", "%%%%%", 0, "%%"},
        SpecialBytes{"EvenPercents", std::string(4096, '%'), 0, std::string(2048, '%')},
        SpecialBytes{"CarriageReturns", std::string(5000, '\r'), 0, std::string(5000, '\r')},
        SpecialBytes{"LineFeeds", std::string(3000, '\n'), 0, Repeat("\r\n", 3000)},
        SpecialBytes{"OneEndMark", "\x1A", 0, ""},
        SpecialBytes{"EndMarks", "\x1A\x1A\x1A", 1, "\x1A\x1A"}),
    ByName());

// What "a%" followed by one byte and "z" must become with the value "v".
struct ByteVerdict {
  int status;
  std::string after;
};

ByteVerdict AfterPercent(unsigned char b) {
  const std::string refused_letters = "ACEGXZacdefginopux";
  const std::string template_text = "a%"s + static_cast<char>(b) + "z";
  if (b == 0x00 || b == 0x1A) return {1, template_text};  // the template does not cover the file
  if (b == '*') return {1, template_text};                // a width taken from an argument
  if (refused_letters.find(static_cast<char>(b)) != std::string::npos) return {1, template_text};
  if (b == 's' || b == 'S') return {0, "avz"};
  if (b == 'I') return {0, "aIz"};  // not I64, I32 or an integer letter
  if (b == '\n') return {0, "a\r\nz"};
  // Flags, digits, the dot and size letters begin a directive that 'z' ends;
  // anything else ends it at once and is written itself.
  const std::string directive_bytes = " #+-0123456789.hlwFLN";
  if (directive_bytes.find(static_cast<char>(b)) != std::string::npos) return {0, "az"};
  return {0, "a"s + static_cast<char>(b) + "z"};
}

TEST_F(HostileInput, EveryByteAfterAPercent) {
  for (int b = 0; b < 256; ++b) {
    const ByteVerdict expected = AfterPercent(static_cast<unsigned char>(b));
    const std::string before = "a%"s + static_cast<char>(b) + "z";
    EXPECT_EQ(Fill(before, "v"), expected.status) << "byte " << b;
    EXPECT_EQ(after, expected.after) << "byte " << b;
  }
}

// The largest file whose buffer size still fits 32 bits, all zero bytes but
// its tail: the buffer is had and read, and the zero bytes refuse the fill.
TEST_F(HostileInput, TemplateAtTheBufferLimitIsReadAndRefused) {
  const std::int64_t size = (std::int64_t{1} << 31) - 1025;
  if (!MakeSparseFile(file, size, "%S\r\n")) GTEST_SKIP() << "no room for sparse files here";
  const ProgramRun run = RunProgram({file, "v"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(FileSize(file), size);
}

// Files of 2 GiB written out in full, not sparse: they need that much room,
// and more to spare for whatever else runs on the machine.
constexpr std::int64_t kSpareRoom = std::int64_t{1} << 30;

// The smallest file whose buffer size no longer fits 32 bits, all text, so
// that no zero byte refuses it anyway: the size plus 1024 wraps to an
// impossible request, and the fill is refused before anything is read.
TEST_F(HostileInput, TextFilePastTheBufferLimitIsRefused) {
  const std::int64_t size = (std::int64_t{1} << 31) - 1024;
  if (FreeSpace(dir.path()) < size + kSpareRoom) GTEST_SKIP() << "no room here for a 2 GiB file";
  if (!MakeFilledFile(file, "%S\r\n", 'x', size))
    GTEST_SKIP() << "the 2 GiB file could not be written";
  const ProgramRun run = RunProgram({file, "v"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(FileSize(file), size);
  EXPECT_EQ(ReadFileRange(file, 0, 8), "%S\r\nxxxx");
  EXPECT_EQ(ReadFileRange(file, size - 4, 8), "xxxx");
}

// The longest output there may be: 2^31 - 1 bytes on the file, the LF
// written as CR LF included.
TEST_F(HostileInput, LargestOutputIsWrittenWhole) {
  const std::int64_t size = 2147483647;
  if (FreeSpace(dir.path()) < size + kSpareRoom) GTEST_SKIP() << "no room here for a 2 GiB file";
  WriteFileBytes(file, "[%2147483643S]\n");
  const ProgramRun run = RunProgram({file, "v"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(FileSize(file), size);
  EXPECT_EQ(ReadFileRange(file, 0, 8), "[       ");
  EXPECT_EQ(ReadFileRange(file, size / 2, 8), "        ");
  EXPECT_EQ(ReadFileRange(file, size - 8, 16), "    v]\r\n");
}

}  // namespace
