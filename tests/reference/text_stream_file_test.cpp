// TextStream on real files through the system's own platform: whole fills
// done with the stream calls, the reading cases, the removal of a final 1A,
// and reads that must not depend on how the file is cut into requests.
#include "tests/reference/text_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/system_platform.h"
#include "tests/reference/text_mode.h"
#include "tests/support/real_files.h"
#include "tests/support/case_names.h"
#include "tests/support/random_text.h"

namespace {

// Fixture over a real file in a scratch directory, driven through the system platform. `stream`
// stays null until an open succeeds, and Close resets it, so TearDown closes only a stream that a
// test left open.
class StreamFileTest : public testing::Test {
 protected:
  // A test that already closed through Close() has left `stream` null, so no record is closed
  // twice. A close that fails here still fails the test.
  void TearDown() override {
    if (stream != nullptr) {
      EXPECT_EQ(CloseTextStream(stream), 0);
    }
  }

  // Writes `content` to a new file and opens it as a stream.
  TextStream* OpenWith(const std::string& content) {
    // The file must exist before the open, because OpenTextStream does not create missing files
    // (see MissingFileIsNotCreated).
    WriteFileBytes(path, content);
    // A null result is kept in `stream` as well, so the caller's ASSERT_NE sees it and TearDown
    // has nothing to close.
    stream = OpenTextStream(os, NativePath(path).c_str(), kTestNotedByte, record);
    return stream;
  }

  // Clearing `stream` keeps TearDown from closing the same record a second time. The close result
  // is returned so the test can check it.
  std::int32_t Close() {
    const std::int32_t result = CloseTextStream(stream);
    stream = nullptr;
    return result;
  }

  // Moves to the end and reads the position back, so the result is the raw byte count with every
  // CR counted. It gives -1 where that count does not fit the 32-bit measure. The position is left
  // at the end.
  std::int32_t MeasureLength() {
    EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::End), 0);
    return MeasurePosition(stream);
  }

  // Reads with ReadItems of `count` one-byte items at a time until a read
  // comes back short.
  std::string ReadInItems(std::uint64_t count) {
    // `part` is sized once to `count` and reused; only the first `got` bytes of each read are
    // appended.
    std::string all;
    std::string part(static_cast<std::size_t>(count), '\0');
    for (;;) {
      const std::uint64_t got = ReadItems(part.data(), 1, count, stream);
      all.append(part, 0, static_cast<std::size_t>(got));
      // Only a short read ends the loop, and a read of 0 is short. When the translated length is
      // an exact multiple of `count`, one more read that gives 0 is needed to stop.
      if (got < count) return all;
    }
  }

  // Reads with ReadText requests of the given sizes, the last size repeated,
  // until a request gives 0.
  std::string ReadInRequests(const std::vector<std::uint32_t>& sizes) {
    std::string all;
    for (std::size_t i = 0;; ++i) {
      // An index past the list picks its last size, so {at + 1, 4096} makes one first request of
      // at + 1 bytes and then requests of 4096.
      const std::uint32_t size = sizes[i < sizes.size() ? i : sizes.size() - 1];
      std::string part(size, '\0');
      // This goes below ReadItems straight to ReadText on the stream's file. Each size reaches the
      // translation exactly as given, and the stream's read notes are still passed along.
      const std::int32_t got = ReadText(stream->file, part.data(), size, stream->read_notes);
      EXPECT_GE(got, 0);
      // A result of 0 ends the read. A negative one also ends it, after the EXPECT above has
      // already failed.
      if (got <= 0) return all;
      all.append(part, 0, static_cast<std::size_t>(got));
    }
  }

  Platform& os = SystemPlatform();
  ScratchDir dir;
  std::string path = dir.File("template.txt");
  // Every OpenTextStream call in this fixture is given this record along with the path and
  // kTestNotedByte.
  TextStream record;
  // Null whenever no stream is open. OpenWith, Close and the tests that open directly keep it in
  // step.
  TextStream* stream = nullptr;
};

// --- whole fills with a template that holds no directive ----------------------

struct FillCase {
  // `before` is the file on disk before the open. `template_bytes` is what one read of the whole
  // file delivers. `after` is the file once those bytes are put back from the start and the stream
  // is closed.
  const char* name;
  std::string before;
  std::string template_bytes;
  std::string after;
};

// The bool picks PutBlock (true) or one PutByte per byte (false). Both must leave the same file.
class WholeFillTest : public StreamFileTest,
                      public testing::WithParamInterface<std::tuple<FillCase, bool>> {};

// Does what a fill does with the stream, putting the template back unchanged,
// byte by byte or as one block.
TEST_P(WholeFillTest, FileAfterTheFill) {
  const auto& [c, as_block] = GetParam();
  ASSERT_NE(OpenWith(c.before), nullptr);
  ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::End), 0);
  // This is the raw length, which counts each CR. A CR LF pair is delivered as a single LF, so
  // `size` only bounds the request. For CrLf, size is 4 and the read gives the 3 bytes a, LF, b.
  const std::int32_t size = MeasurePosition(stream);
  ASSERT_GE(size, 0);
  ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  // The buffer is larger than the request of `size` items. The resize below keeps only what the
  // read delivered.
  std::string read(static_cast<std::size_t>(size) + 1024, '\0');
  const std::uint64_t got = ReadItems(read.data(), 1, static_cast<std::uint64_t>(size), stream);
  read.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(read, c.template_bytes);
  EXPECT_FALSE(stream->error);

  // The stream is rewound before any put. A put made right after a read that stopped short of the
  // end is refused (see PutAfterAnUnfinishedReadFails).
  ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.data());
  if (as_block) {
    EXPECT_EQ(PutBlock(stream, bytes, static_cast<std::int32_t>(read.size())),
              static_cast<std::int32_t>(read.size()));
  } else {
    // Each PutByte returns the byte it took, and an LF goes to the file as CR LF. So LfAlone's a
    // LF b comes back as a CR LF b.
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(PutByte(stream, bytes[i]), bytes[i]);
  }
  EXPECT_EQ(Close(), 0);
  // The puts overwrite from the start. CrCrLf reads as a CR LF b, and writing that gives a CR CR
  // LF b, the same as before. FinalMark's 1A was removed at the open and does not come back.
  EXPECT_EQ(ReadFileBytes(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeFillTest,
    testing::Combine(testing::Values(FillCase{"CrLf", "a\r\nb", "a\nb", "a\r\nb"},
                                     FillCase{"LfAlone", "a\nb", "a\nb", "a\r\nb"},
                                     FillCase{"LoneCr", "a\rb", "a\rb", "a\rb"},
                                     FillCase{"CrCrLf", "a\r\r\nb", "a\r\nb", "a\r\r\nb"},
                                     FillCase{"CrLfLf", "a\r\n\nb", "a\n\nb", "a\r\n\r\nb"},
                                     FillCase{"LfCr", "a\n\rb", "a\n\rb", "a\r\n\rb"},
                                     FillCase{"TwoLineEnds", "\r\n\r\n", "\n\n", "\r\n\r\n"},
                                     FillCase{"FinalCr", "a\r", "a\r", "a\r"},
                                     FillCase{"FinalMark", "ab\x1A", "ab", "ab"},
                                     FillCase{"ByteOrderMark",
                                              "\xEF\xBB\xBF"
                                              "a\r\n",
                                              "\xEF\xBB\xBF"
                                              "a\n",
                                              "\xEF\xBB\xBF"
                                              "a\r\n"}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<FillCase, bool>>& param) {
      // Test names join the case name with Block or Bytes, for example CrLfBlock.
      return std::string(std::get<0>(param.param).name) +
             (std::get<1>(param.param) ? "Block" : "Bytes");
    });

// --- reading --------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string file;
  // `items` is the number of one-byte items asked of a single ReadItems call. `at_eof` is the end
  // flag expected after that call.
  std::uint64_t items;
  std::string delivered;
  bool at_eof;
};

class RealReadTest : public StreamFileTest, public testing::WithParamInterface<ReadCase> {};

// In these cases at_eof is set exactly when fewer bytes arrive than were asked for. CrLf asks 4
// and gets 3, so it is set. LoneCr asks 3 and gets 3, so it is not.
TEST_P(RealReadTest, DeliversTheTranslatedBytes) {
  const ReadCase& c = GetParam();
  ASSERT_NE(OpenWith(c.file), nullptr);
  std::string out(static_cast<std::size_t>(c.items), '\0');
  const std::uint64_t got = ReadItems(out.data(), 1, c.items, stream);
  out.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(out, c.delivered);
  EXPECT_EQ(stream->at_eof, c.at_eof);
  EXPECT_FALSE(stream->error);
}

// In the 4095-letter cases the CR is the last byte of a 4096-byte request, so the read must look
// past the request to decide whether a pair follows. LongerThanTheBuffer needs a second request
// for its last 904 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, RealReadTest,
    testing::Values(ReadCase{"CrLf", "a\r\nb", 4, "a\nb", true},
                    ReadCase{"LoneCr", "a\rb", 3, "a\rb", false},
                    ReadCase{"CrCrLf", "a\r\r\nb", 5, "a\r\nb", true},
                    ReadCase{"FinalCr", "a\r", 2, "a\r", false},
                    ReadCase{"MarkInside",
                             "ab\x1A"
                             "cd",
                             5, "ab", true},
                    ReadCase{"MarkFirst",
                             "\x1A"
                             "abc",
                             4, "", true},
                    ReadCase{"ZeroByte", std::string("a\0b", 3), 3, std::string("a\0b", 3), false},
                    ReadCase{"ByteOrderMark",
                             "\xEF\xBB\xBF"
                             "ab",
                             5,
                             "\xEF\xBB\xBF"
                             "ab",
                             false},
                    ReadCase{"RequestEndsOnCrBeforeLf", std::string(4095, 'a') + "\r\nb", 4098,
                             std::string(4095, 'a') + "\nb", true},
                    ReadCase{"RequestEndsOnCrBeforeLetter", std::string(4095, 'a') + "\rb", 4097,
                             std::string(4095, 'a') + "\rb", false},
                    ReadCase{"LongerThanTheBuffer", std::string(4096 + 904, 'z'), 5000,
                             std::string(5000, 'z'), false}),
    ByName());

// After a stop at the 1A mark, each further read gives 0. Moving to offset 3, just past the mark,
// clears the note, and the read resumes with c d.
TEST_F(StreamFileTest, ReadsAfterAMarkGiveNothingUntilAMove) {
  ASSERT_NE(OpenWith("ab\x1A"
                     "cd"),
            nullptr);
  char out[8] = {};
  EXPECT_EQ(ReadItems(out, 1, 8, stream), 2u);
  EXPECT_TRUE(StoppedAtEndMark(stream));
  EXPECT_EQ(ReadItems(out, 1, 8, stream), 0u);
  EXPECT_EQ(MovePosition(stream, 3, SeekOrigin::Begin), 0);
  EXPECT_FALSE(StoppedAtEndMark(stream));
  EXPECT_EQ(ReadItems(out, 1, 8, stream), 2u);
  EXPECT_EQ(std::string(out, 2), "cd");
}

// --- the final end mark -----------------------------------------------------------

struct MarkCase {
  const char* name;
  std::string before;
  std::string after;
};

class RealFinalMarkTest : public StreamFileTest, public testing::WithParamInterface<MarkCase> {};

// The open removes one final 1A from the file on disk, so the first measure already sees the
// shorter length. TwoFinalMarks shows that only the last of two marks goes. MarkInside shows that
// a 1A before the end stays.
TEST_P(RealFinalMarkTest, OpenChangesTheFileAndTheMeasureSeesIt) {
  ASSERT_NE(OpenWith(GetParam().before), nullptr);
  EXPECT_EQ(MeasureLength(), static_cast<std::int32_t>(GetParam().after.size()));
  // The removal stays even when nothing is written before the close.
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ReadFileBytes(path), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Files, RealFinalMarkTest,
                         testing::Values(MarkCase{"FinalMark", "ab\x1A", "ab"},
                                         MarkCase{"TwoFinalMarks", "ab\x1A\x1A", "ab\x1A"},
                                         MarkCase{"LoneMark", "\x1A", ""},
                                         MarkCase{"Empty", "", ""},
                                         MarkCase{"EndsWithCrLf", "a\r\n", "a\r\n"},
                                         MarkCase{"MarkInside",
                                                  "a\x1A"
                                                  "b",
                                                  "a\x1A"
                                                  "b"}),
                         ByName());

TEST_F(StreamFileTest, ReadOnlyFileFailsTheOpenAndKeepsItsMark) {
  WriteFileBytes(path, "ab\x1A");
  SetReadOnly(path, true);
  // This probes whether this user can open the read-only file anyway. If so, a refused open cannot
  // be shown, and the test is skipped after restoring the flag.
  const FileHandle probe = os.OpenExisting(NativePath(path).c_str());
  if (probe != kInvalidHandle) {
    os.CloseFile(probe);
    SetReadOnly(path, false);
    GTEST_SKIP() << "this user may write read-only files";
  }
  // The open is refused, and the final 1A is still on disk afterwards, because the file was not
  // changed.
  EXPECT_EQ(OpenTextStream(os, NativePath(path).c_str(), kTestNotedByte, record), nullptr);
  SetReadOnly(path, false);
  EXPECT_EQ(ReadFileBytes(path), "ab\x1A");
}

TEST_F(StreamFileTest, MissingFileIsNotCreated) {
  // The open fails, and no file is left at the path.
  EXPECT_EQ(OpenTextStream(os, NativePath(path).c_str(), kTestNotedByte, record), nullptr);
  EXPECT_FALSE(FileExists(path));
}

TEST_F(StreamFileTest, DirectoryIsRefused) {
  EXPECT_EQ(OpenTextStream(os, NativePath(dir.path()).c_str(), kTestNotedByte, record), nullptr);
}

TEST_F(StreamFileTest, NullDeviceOpensAsADevice) {
  // A one-byte PathChar picks the POSIX device name; otherwise the Windows name is used.
  const std::string null_device = sizeof(PathChar) == 1 ? "/dev/null" : "NUL";
  stream = OpenTextStream(os, NativePath(null_device).c_str(), kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->file.kind, FileKind::CharDevice);
  const std::string text = "a\nb";
  EXPECT_EQ(PutBlock(stream, reinterpret_cast<const std::uint8_t*>(text.data()), 3), 3);
  char out[4] = {};
  EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  // The device takes the three bytes and keeps nothing. A read after the rewind therefore gives 0
  // bytes, and no error is set.
  EXPECT_EQ(ReadItems(out, 1, 4, stream), 0u);
  EXPECT_FALSE(stream->error);
}

// Files past 2 GiB are made sparse, so they cost no disk space.
TEST_F(StreamFileTest, FileBeyondTwoGibibytesOpensButMeasuresMinusOne) {
  // The sparse file is 2^31 + 10 bytes with a final 1A. MakeSparseFile returns false where the
  // file system cannot do this, and the test is then skipped.
  if (!MakeSparseFile(path, (std::int64_t{1} << 31) + 10, "xy\x1A"))
    GTEST_SKIP() << "no sparse files here";
  stream = OpenTextStream(os, NativePath(path).c_str(), kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  // The open succeeds, but the length is past 2^31 - 1, so the 32-bit measure gives -1.
  EXPECT_EQ(MeasureLength(), -1);
  EXPECT_EQ(Close(), 0);
  // One byte shorter than made: the open removed the final mark even at this size.
  EXPECT_EQ(FileSize(path), (std::int64_t{1} << 31) + 9);  // the final 1A went
}

TEST_F(StreamFileTest, FileOfFourGibibytesFailsTheOpen) {
  if (!MakeSparseFile(path, (std::int64_t{1} << 32) + 1, "\x1A"))
    GTEST_SKIP() << "no sparse files here";
  // A file of 2^32 + 1 bytes is refused at the open. Its size is unchanged, so its final 1A stays.
  EXPECT_EQ(OpenTextStream(os, NativePath(path).c_str(), kTestNotedByte, record), nullptr);
  EXPECT_EQ(FileSize(path), (std::int64_t{1} << 32) + 1);
}

// --- reads that do not depend on the requests -------------------------------------

class RequestIndependenceTest : public StreamFileTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(RequestIndependenceTest, EveryWayOfCuttingTheFileGivesTheSameBytes) {
  // A fixed seed makes every run test the same 20000-byte file before the tail.
  std::mt19937 random(4099);
  std::string file = RandomLineEndPatterns(random, 20000);
  const std::string tail = GetParam();
  file += tail;
  ASSERT_NE(OpenWith(file), nullptr);
  // This is the reference result, taken by asking for file.size() items. The translated text is
  // never longer than the raw file, so one pass reads it all.
  const std::string whole = ReadInItems(file.size());
  // More than half the bytes delivered shows the read was not cut off early.
  EXPECT_GT(whole.size(), 10000u);

  // Item counts cluster around 4096 and 8192, where a request boundary can fall between a CR and
  // its LF.
  for (const std::uint64_t items :
       {1u, 2u, 3u, 7u, 100u, 4095u, 4096u, 4097u, 5000u, 8191u, 8192u, 10000u}) {
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    EXPECT_EQ(ReadInItems(items), whole) << items << " items at a time";
  }
  // Plain ReadText requests of fixed sizes. A size of 1 makes every CR end a request of its own.
  for (const std::uint32_t size : {1u, 2u, 3u, 5u, 64u, 4096u, 5119u}) {
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    EXPECT_EQ(ReadInRequests({size}), whole) << "requests of " << size;
  }
  // First requests that end exactly on a CR, whatever follows it.
  std::vector<std::size_t> carriage_returns;
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (file[at] == '\r') carriage_returns.push_back(at);
  }
  // About 150 CRs are tested. For example, 450 CRs give a step of 4 and 113 tries, and the step is
  // never 0.
  const std::size_t step = carriage_returns.size() / 150 + 1;
  for (std::size_t i = 0; i < carriage_returns.size(); i += step) {
    const std::size_t at = carriage_returns[i];
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    // The first request covers offsets 0 to `at`, so it ends exactly on that CR. Requests of 4096
    // follow.
    EXPECT_EQ(ReadInRequests({static_cast<std::uint32_t>(at + 1), 4096}), whole)
        << "first request ending on the CR at " << at;
  }
}

// The tails end the file on nothing, on a lone CR, on CR LF, on a 1A followed by more text, and on
// a CR directly before a 1A.
INSTANTIATE_TEST_SUITE_P(Tails, RequestIndependenceTest,
                         testing::Values("", "\r", "\r\n",
                                         "x\x1A"
                                         "\r\nmore\r\n",
                                         "\r\x1A"
                                         "after"));

}  // namespace
