// The update-mode stream over the scripted platform: open, moves and
// measures, item reads, buffered puts, block puts, write-out and close,
// down to the platform calls each one makes.
#include "tests/reference/text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "stream/line_ends/forms.h"
#include "tests/reference/stream_sink.h"
#include "tests/fake_platform.h"
#include "tests/support/fake_stream_fixture.h"
#include "tests/support/random_text.h"

namespace {

using Lines = std::vector<std::string>;
using Sizes = std::vector<std::int64_t>;

// Adds PutAll to FakeStreamTest. The scripted platform `os` of that fixture logs each call, and
// the Trace checks below read that log.
class TextStreamTest : public FakeStreamTest {
 protected:
  void PutAll(const std::string& bytes) {
    // Each put must give a non-negative result. The first failing one stops the test through
    // ASSERT.
    for (const char c : bytes) ASSERT_GE(PutByte(stream, static_cast<std::uint8_t>(c)), 0);
  }
};

// --- open ------------------------------------------------------------------------

TEST_F(TextStreamTest, OpenSetsUpAnIdleUpdateStream) {
  Open("abc");
  EXPECT_TRUE(stream->update);
  EXPECT_FALSE(stream->reading || stream->writing || stream->at_eof || stream->error);
  EXPECT_EQ(stream->count, 0);
  // No buffer exists until the first read or put takes one.
  EXPECT_EQ(stream->buffer, nullptr);
  EXPECT_EQ(stream->file.kind, FileKind::Disk);
}

TEST_F(TextStreamTest, EmptyOrMissingPathFailsWithoutAPlatformCall) {
  const PathChar empty[] = {0};
  // An empty path and a null path are both refused before any platform call, which leaves the log
  // empty.
  EXPECT_EQ(OpenTextStream(os, empty, kTestNotedByte, record), nullptr);
  EXPECT_EQ(OpenTextStream(os, nullptr, kTestNotedByte, record), nullptr);
  EXPECT_TRUE(os.log.empty());
}

TEST_F(TextStreamTest, FileThatDoesNotExistFailsTheOpen) {
  const PathChar other[] = {'o', 't', 'h', 'e', 'r', 0};
  EXPECT_EQ(OpenTextStream(os, other, kTestNotedByte, record), nullptr);
  // Only the open is tried, and nothing else is logged when it fails.
  EXPECT_EQ(os.Trace(), (Lines{"OpenExisting = fail"}));
}

TEST_F(TextStreamTest, FileTypeDecidesTheKind) {
  struct Case {
    std::uint32_t type;
    FileKind kind;
  };
  // A type outside the named ones, 0x8000 here, is taken as a disk file. Only kFileTypeUnknown
  // fails the open (see the next test).
  for (const Case c :
       {Case{kFileTypeDisk, FileKind::Disk}, Case{kFileTypeChar, FileKind::CharDevice},
        Case{kFileTypePipe, FileKind::Pipe}, Case{0x8000, FileKind::Disk}}) {
    Open("x", c.type);
    EXPECT_EQ(stream->file.kind, c.kind) << c.type;
    Close();
  }
}

TEST_F(TextStreamTest, UnknownFileTypeClosesTheHandleAndFails) {
  os.file_type = kFileTypeUnknown;
  EXPECT_EQ(OpenTextStream(os, kFakePath, kTestNotedByte, record), nullptr);
  // The handle that was opened is closed again before the failure is returned.
  EXPECT_EQ(os.Trace(), (Lines{"OpenExisting = ok", "QueryFileType = 0", "CloseFile = ok"}));
}

// --- moving and measuring ---------------------------------------------------------

TEST_F(TextStreamTest, MeasureAfterAMoveToTheEndGivesTheLength) {
  Open("a\r\nb\r\n");
  EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::End), 0);
  // The measure asks the platform for the current position without moving it.
  EXPECT_EQ(MeasurePosition(stream), 6);  // each CR counts
  EXPECT_EQ(os.Trace(), (Lines{"SetPointer(0, End) = 6", "SetPointer(0, Current) = 6"}));
}

TEST_F(TextStreamTest, MoveFromTheCurrentPositionMeasuresFirst) {
  Open("abcdef");
  ASSERT_EQ(MovePosition(stream, 4, SeekOrigin::Begin), 0);
  os.ClearLog();
  EXPECT_EQ(MovePosition(stream, -1, SeekOrigin::Current), 0);
  // A relative move is made absolute by measuring first: position 4 plus -1 becomes SetPointer(3,
  // Begin).
  EXPECT_EQ(os.Trace(), (Lines{"SetPointer(0, Current) = 4", "SetPointer(3, Begin) = 3"}));
}

TEST_F(TextStreamTest, RefusedMoveGivesMinusOneAndKeepsThePosition) {
  Open("abc");
  ASSERT_EQ(MovePosition(stream, 2, SeekOrigin::Begin), 0);
  // End minus 5 of a 3-byte file would fall before the start. The move is refused, and the
  // position stays at 2.
  EXPECT_EQ(MovePosition(stream, -5, SeekOrigin::End), -1);
  EXPECT_EQ(MeasurePosition(stream), 2);
}

TEST_F(TextStreamTest, PositionBeyondTwoGibibytesIsNoRefusalButMeasuresMinusOne) {
  Open("abc");
  // End plus 0x7FFFFFFF, that is 3 + 2^31 - 1, is past the 32-bit range. The platform accepts the
  // move, but the measure cannot report the result.
  EXPECT_EQ(MovePosition(stream, 0x7FFFFFFF, SeekOrigin::End), 0);
  EXPECT_EQ(MeasurePosition(stream), -1);
}

TEST_F(TextStreamTest, RefusedMeasureGivesMinusOne) {
  Open("abc");
  // The first SetPointer call, the one the measure makes, fails.
  os.FailCall(FakeCall::SetPointer, 1);
  EXPECT_EQ(MeasurePosition(stream), -1);
}

TEST_F(TextStreamTest, MeasureWithTheFallbackAreaSubtractsWhatIsUnread) {
  Open("abcdef");
  os.RefuseAllocations();
  char byte = 0;
  // Allocation is refused, so the read takes the two-byte area. One ReadBytes of 2 brings in a and
  // b, and only a is delivered.
  ASSERT_EQ(ReadItems(&byte, 1, 1, stream), 1u);
  EXPECT_EQ(os.Trace({FakeCall::ReadBytes}), (Lines{"ReadBytes(2) = 2"}));
  // The platform's position is 2, minus the 1 byte still unread in the area, which gives 1.
  EXPECT_EQ(MeasurePosition(stream), 1);
}

TEST_F(TextStreamTest, MoveClearsEndOfFileButNotTheError) {
  Open("ab");
  char out[4] = {};
  EXPECT_EQ(ReadItems(out, 1, 4, stream), 2u);
  EXPECT_TRUE(stream->at_eof);
  stream->error = true;
  // The move clears at_eof and reading but keeps error. Only the error flag survives a move.
  EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  EXPECT_FALSE(stream->at_eof);
  EXPECT_FALSE(stream->reading);
  EXPECT_TRUE(stream->error);
}

TEST_F(TextStreamTest, MoveWritesOutPendingBytesFirst) {
  Open("");
  PutAll("ab\n");
  EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  // The pending a, b and LF go out as the four bytes a b CR LF before the pointer moves.
  // Afterwards writing and count are cleared.
  EXPECT_EQ(os.Trace({FakeCall::WriteBytes, FakeCall::SetPointer}),
            (Lines{"WriteBytes(4) = 4", "SetPointer(0, Begin) = 0"}));
  EXPECT_EQ(os.Content(), "ab\r\n");
  EXPECT_FALSE(stream->writing);
  EXPECT_EQ(stream->count, 0);
}

TEST_F(TextStreamTest, MoveGoesOnAfterAFailedWriteOut) {
  Open("");
  PutAll("abc");
  os.FailCall(FakeCall::WriteBytes, 1);
  // The write-out fails and sets error, but the move is still made, so the platform sits at 1.
  EXPECT_EQ(MovePosition(stream, 1, SeekOrigin::Begin), 0);
  EXPECT_TRUE(stream->error);
  EXPECT_EQ(os.position, 1);
  // The pending bytes were dropped with the failed write-out. The close therefore makes no second
  // WriteBytes.
  EXPECT_EQ(Close(), 0);  // the pending bytes were dropped: nothing left to write
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 1);
}

TEST_F(TextStreamTest, MoveAndMeasureOfAFreeRecordFail) {
  Open("ab");
  TextStream* closed = stream;
  Close();
  // Every call through the closed record gives -1, and none of them reaches the platform's
  // SetPointer.
  EXPECT_EQ(MovePosition(closed, 0, SeekOrigin::Begin), -1);
  EXPECT_EQ(MeasurePosition(closed), -1);
  EXPECT_EQ(PutByte(closed, 'x'), -1);
  EXPECT_EQ(CloseTextStream(closed), -1);
  EXPECT_EQ(os.CountOf(FakeCall::SetPointer), 0);
}

// --- reading ----------------------------------------------------------------------

TEST_F(TextStreamTest, LongReadGoesStraightInThenThroughTheBuffer) {
  std::string content(4096 + 904, 'a');
  content[4095] = 'b';
  content.back() = 'c';
  Open(content);
  std::string out(content.size(), '\0');
  // The first 4096 bytes go straight into `out`. A 4096-byte buffer is taken only for the 904 that
  // remain. The b at 4095 and the c at the end check that both pieces land in place, and at_eof
  // stays false because all 5000 came.
  EXPECT_EQ(ReadItems(out.data(), 1, out.size(), stream), out.size());
  EXPECT_EQ(out, content);
  EXPECT_EQ(os.Trace(),
            (Lines{"ReadBytes(4096) = 4096", "Allocate(4096) = ok", "ReadBytes(4096) = 904"}));
  EXPECT_FALSE(stream->at_eof);
}

TEST_F(TextStreamTest, ShortReadIsFollowedByTheNextRequest) {
  Open(std::string(8192, 'a'));
  // The fake cuts the first ReadBytes to 100 bytes. The read carries on with requests of 4096
  // until all 8192 bytes are delivered.
  os.ShortCall(FakeCall::ReadBytes, 1, 100);
  std::string out(8192, '\0');
  EXPECT_EQ(ReadItems(out.data(), 1, out.size(), stream), out.size());
  EXPECT_EQ(os.SizesOf(FakeCall::ReadBytes), (Sizes{8192, 4096, 4096}));
  EXPECT_EQ(out, std::string(8192, 'a'));
}

TEST_F(TextStreamTest, ShortFileIsReadThroughTheBuffer) {
  Open("hello");
  std::string out(5, '\0');
  EXPECT_EQ(ReadItems(out.data(), 1, 5, stream), 5u);
  EXPECT_EQ(out, "hello");
  // Fewer bytes than a chunk were asked for, so the buffer is taken first and filled by one
  // request. The stream is left with reading set.
  EXPECT_EQ(os.Trace(), (Lines{"Allocate(4096) = ok", "ReadBytes(4096) = 5"}));
  EXPECT_TRUE(stream->reading);
}

TEST_F(TextStreamTest, ZeroSizeOrCountReadsNothing) {
  Open("hello");
  char out[4] = {};
  EXPECT_EQ(ReadItems(out, 1, 0, stream), 0u);
  EXPECT_EQ(ReadItems(out, 0, 4, stream), 0u);
  // A size or count of 0 makes no platform call at all.
  EXPECT_TRUE(os.log.empty());
}

TEST_F(TextStreamTest, ReadCountsWholeItemsAndKeepsAPartialOne) {
  Open("0123456789");
  char out[12] = {};
  // Three items of 4 ask for 12 bytes, and the 10-byte file fills two whole items. The partial
  // third still writes bytes 8 and 9 into `out`, but it is not counted.
  EXPECT_EQ(ReadItems(out, 4, 3, stream), 2u);
  EXPECT_EQ(std::string(out, 10), "0123456789");
  EXPECT_TRUE(stream->at_eof);
}

TEST_F(TextStreamTest, TemplateReadWithCrLfEndsOnAZeroResult) {
  // 4095 letters, then CR LF b: the first request ends in the CR.
  Open(std::string(4095, 'a') + "\r\nb");
  std::string out(4098, '\0');
  // The first request ends on the CR, so one more byte is read to see what follows, and the
  // pointer is moved back over it. The rest comes through the buffer. CR LF is delivered as a
  // single LF, so 4097 of the 4098 asked arrive. The last ReadBytes gives 0, which sets at_eof.
  EXPECT_EQ(ReadItems(out.data(), 1, 4098, stream), 4097u);
  EXPECT_EQ(out.substr(0, 4097), std::string(4095, 'a') + "\nb");
  EXPECT_TRUE(stream->at_eof);
  EXPECT_EQ(os.Trace(),
            (Lines{"ReadBytes(4096) = 4096", "ReadBytes(1) = 1", "SetPointer(-1, Current) = 4096",
                   "Allocate(4096) = ok", "ReadBytes(4096) = 2", "ReadBytes(4096) = 0"}));
}

TEST_F(TextStreamTest, TemplateReadWithALoneCrDeliversEverything) {
  Open(std::string(4095, 'a') + "\rb");
  std::string out(4097, '\0');
  // The byte after the CR is b, so the CR is kept. After the same look-ahead and step back, b
  // arrives through the buffer. All 4097 asked come, so no read of 0 follows and at_eof stays
  // false.
  EXPECT_EQ(ReadItems(out.data(), 1, 4097, stream), 4097u);
  EXPECT_EQ(out, std::string(4095, 'a') + "\rb");
  EXPECT_FALSE(stream->at_eof);
  EXPECT_EQ(os.Trace(),
            (Lines{"ReadBytes(4096) = 4096", "ReadBytes(1) = 1", "SetPointer(-1, Current) = 4096",
                   "Allocate(4096) = ok", "ReadBytes(4096) = 1"}));
}

TEST_F(TextStreamTest, HugeCountsAskForTheLargestWholeChunkBelowTwoGibibytes) {
  struct Case {
    std::uint64_t count;
    bool fallback;
    Sizes requests;  // the file gives 10 bytes to the first, nothing to the second
  };
  // Each request is the largest multiple of the chunk that fits both the count still owed and 2^31
  // - 1. The chunk is 4096 normally, giving 0x7FFFF000, and 2 with the two-byte area. With that
  // area, 0x7FFFFFFF rounds to 0x7FFFFFFE, and after 10 bytes, 0x7FFFFFF5 rounds to 0x7FFFFFF4.
  for (const Case& c : {Case{std::uint64_t{1} << 32, false, {0x7FFFF000, 0x7FFFF000}},
                        Case{0x7FFFFFFF, false, {0x7FFFF000, 0x7FFFF000}},
                        Case{0x7FFFFFFF, true, {0x7FFFFFFE, 0x7FFFFFF4}}}) {
    SCOPED_TRACE("count " + std::to_string(c.count) + (c.fallback ? ", two-byte area" : ""));
    Open("0123456789");
    if (c.fallback) {
      os.RefuseAllocations();
      // Allocation is refused, so the put takes the two-byte area. The move below writes the x out
      // and rewinds, and the log is then cleared.
      ASSERT_EQ(PutByte(stream, 'x'), 'x');  // takes the two-byte area
      ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
      os.ClearLog();
    }
    char out[16] = {};
    // The file holds far less than asked, so only its bytes land in `out`.
    EXPECT_EQ(ReadItems(out, 1, c.count, stream), 10u);
    EXPECT_EQ(os.SizesOf(FakeCall::ReadBytes), c.requests);
    Close();
  }
}

TEST_F(TextStreamTest, FailedReadSetsTheErrorAndCountsWhatCame) {
  Open(std::string(5000, 'a'));
  os.FailCall(FakeCall::ReadBytes, 2);
  std::string out(5000, '\0');
  // The second ReadBytes fails. The 4096 bytes of the first are still counted, error is set, and
  // at_eof is not.
  EXPECT_EQ(ReadItems(out.data(), 1, 5000, stream), 4096u);
  EXPECT_TRUE(stream->error);
  EXPECT_FALSE(stream->at_eof);
}

TEST_F(TextStreamTest, RefillWhileWritingFails) {
  Open("abc");
  PutAll("x");
  // Refill is refused while put bytes are pending. It sets error and never calls ReadBytes.
  EXPECT_EQ(Refill(stream), -1);
  EXPECT_TRUE(stream->error);
  EXPECT_EQ(os.CountOf(FakeCall::ReadBytes), 0);
}

TEST_F(TextStreamTest, ReadStopsAtTheMarkAndSaysSo) {
  Open("ab\x1A"
       "cd");
  char out[5] = {};
  EXPECT_EQ(ReadItems(out, 1, 5, stream), 2u);
  EXPECT_TRUE(StoppedAtEndMark(stream));
  EXPECT_TRUE(stream->at_eof);
  ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
  // The move clears the mark note. The file without a mark below never sets it, even at its end.
  EXPECT_FALSE(StoppedAtEndMark(stream));

  Close();
  Open("abcd");
  EXPECT_EQ(ReadItems(out, 1, 5, stream), 4u);
  EXPECT_FALSE(StoppedAtEndMark(stream));
}

// The count of LFs and the zero-byte note of the reads match the bytes
// for files of line ends in every mix, read in pieces of many sizes (through
// the buffer, straight in, and both), with a move starting the count anew.
TEST_F(TextStreamTest, LineFeedsAndZeroBytesReadMatchWhatWasDelivered) {
  // A fixed seed gives 120 rounds of files of up to 9000 bytes, with zero bytes at a fifth of the
  // line-end rate.
  std::mt19937 random(20261213);
  for (int round = 0; round < 120; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    ByteMix mix;
    mix.line_ends = std::uniform_int_distribution<int>(0, 500)(random);
    mix.zeros = mix.line_ends / 5;
    std::string file = RandomText(random, size, mix);
    // Every tenth round puts a 1A at the middle of the file, so the reads stop there.
    if (round % 10 == 0 && size > 0) file[size / 2] = '\x1A';
    SCOPED_TRACE(testing::Message() << "round " << round << ", file of " << size << " bytes");
    Open(file);
    ASSERT_EQ(MovePosition(stream, 1, SeekOrigin::Begin), 0);
    std::string skipped(1, '\0');
    ReadItems(skipped.data(), 1, 1, stream);
    // Reading a byte at offset 1 and then moving back to 0 checks that the move resets the LF
    // count.
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    EXPECT_EQ(LineFeedsRead(stream), 0);
    std::string delivered;
    for (;;) {
      const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 6000)(random);
      std::string out(piece, '\0');
      const std::uint64_t got = ReadItems(out.data(), 1, piece, stream);
      delivered.append(out, 0, static_cast<std::size_t>(got));
      // After every piece, whether buffered, direct or mixed, the count equals the LFs delivered
      // so far.
      ASSERT_EQ(LineFeedsRead(stream), std::count(delivered.begin(), delivered.end(), '\n'));
      // Bytes still in the buffer count for a zero byte, too.
      if (delivered.find('\0') != std::string::npos) {
        ASSERT_TRUE(ZeroByteRead(stream));
      }
      if (got < piece) break;
    }
    // Once the read has ended, everything read in was handed over.
    EXPECT_EQ(ZeroByteRead(stream), delivered.find('\0') != std::string::npos);
    Close();
  }
}

// The reads' notes cover every noted byte handed over, and lie within the
// reach of the line-end form in use (64 bytes at the most) of them, for files with none, one, or
// many, among line ends in every mix, read in pieces of many sizes (through the buffer, straight
// in, and both); a move starts them anew, and bytes still in the buffer are not counted as handed
// over.
TEST_F(TextStreamTest, NotedBytesReadCoverTheOnesDelivered) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 150; ++round) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9000)(random);
    ByteMix mix;
    mix.line_ends = std::uniform_int_distribution<int>(0, 600)(random);
    mix.noted = std::uniform_int_distribution<int>(0, 3)(random);
    std::string file = RandomText(random, size, mix);
    if (round % 10 == 0 && size > 0) file[size / 2] = '\x1A';
    SCOPED_TRACE(testing::Message() << "round " << round << ", file of " << size << " bytes");
    Open(file);
    std::string skipped(100, '\0');
    ReadItems(skipped.data(), 1, skipped.size(), stream);
    // Reading 100 bytes and moving back must leave the span at 0.
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    EXPECT_EQ(NotedBytesRead(stream).to, 0);
    std::string delivered;
    for (;;) {
      const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 6000)(random);
      std::string out(piece, '\0');
      const std::uint64_t got = ReadItems(out.data(), 1, piece, stream);
      delivered.append(out, 0, static_cast<std::size_t>(got));
      const NotedSpan span = NotedBytesRead(stream);
      const auto noted = static_cast<char>(kTestNotedByte);
      const std::size_t first = delivered.find(noted);
      // The reference's read notes each noted byte exactly; a noted byte
      // still in the buffer takes the end to all that was handed over.
      constexpr std::int64_t reach = 0;
      const auto handed = static_cast<std::int64_t>(delivered.size());
      if (first == std::string::npos) {
        // None handed over: no notes, or those of a noted byte still in the buffer
        // whose lane began among the bytes handed over.
        const bool none = span.from == 0 && span.to == 0;
        // With no noted byte delivered and a reach of 0, the span is either empty at 0 or starts
        // and ends exactly at `handed`.
        ASSERT_TRUE(none || (span.to == handed && span.from >= handed - reach))
            << "[" << span.from << ", " << span.to << ") of " << handed;
      } else {
        const auto last = static_cast<std::int64_t>(delivered.rfind(noted));
        // The span starts at the first noted byte delivered and ends after the last one, but not
        // past `handed`. With a reach of 0 it ends at last + 1, or at `handed` when a noted byte
        // is still in the buffer.
        ASSERT_LE(span.from, static_cast<std::int64_t>(first));
        ASSERT_GE(span.from, static_cast<std::int64_t>(first) - reach);
        ASSERT_GT(span.to, last);
        ASSERT_LE(span.to, handed);
        ASSERT_TRUE(span.to <= last + 1 + reach || span.to == handed)
            << span.to << " of " << handed;
      }
      if (got < piece) break;
    }
    Close();
  }
}

// --- putting ------------------------------------------------------------------

TEST_F(TextStreamTest, FullBufferReachesTheFileAtTheClose) {
  Open("");
  PutAll(std::string(4096, 'a'));
  // 4096 bytes fill the buffer but do not send it. Only the close writes them.
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(os.Trace({FakeCall::WriteBytes}), (Lines{"WriteBytes(4096) = 4096"}));
}

TEST_F(TextStreamTest, ByteAfterAFullBufferSendsTheBlock) {
  Open("");
  PutAll(std::string(4096, 'a'));
  PutAll("b");
  // The 4097th byte finds the buffer full, sends its 4096 bytes, and then goes in itself. The
  // close sends that 1.
  EXPECT_EQ(os.Trace({FakeCall::WriteBytes}), (Lines{"WriteBytes(4096) = 4096"}));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(os.SizesOf(FakeCall::WriteBytes), (Sizes{4096, 1}));
  EXPECT_EQ(os.Content(), std::string(4096, 'a') + "b");
}

TEST_F(TextStreamTest, BlockWithManyLfsNeedsTwoWrites) {
  struct Case {
    const char* name;
    std::string output;
    Sizes writes;
  };
  // Each LF goes to the file as CR LF, so 4096 bytes with 1024 LFs make 5120 file bytes. How they
  // are split into writes depends on where the LFs fall, not only on how many there are.
  for (const Case& c :
       {Case{"LFs last", std::string(3072, 'a') + std::string(1024, '\n'), {5120}},
        Case{"LFs first", std::string(1024, '\n') + std::string(3072, 'a'), {5119, 1}},
        Case{"LFs first, one byte more",
             std::string(1024, '\n') + std::string(3072, 'a') + "b",
             {5119, 1, 1}}}) {
    SCOPED_TRACE(c.name);
    Open("");
    PutAll(c.output);
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(os.SizesOf(FakeCall::WriteBytes), c.writes);
  }
}

TEST_F(TextStreamTest, FirstPutTakesTheBufferAndWritesNothing) {
  Open("old content");
  PutAll("n");
  EXPECT_EQ(os.Trace(), (Lines{"Allocate(4096) = ok"}));
  EXPECT_TRUE(stream->writing);
  // The first put takes the buffer and writes nothing. count then shows 4095, one below the buffer
  // size.
  EXPECT_EQ(stream->count, 4095);
}

TEST_F(TextStreamTest, OutputLongerThanTheFileGrowsIt) {
  Open("abc");
  PutAll("a\nbcdef");
  EXPECT_EQ(Close(), 0);
  // The 3-byte file grows to the 8 bytes a CR LF b c d e f.
  EXPECT_EQ(os.Content(), "a\r\nbcdef");
}

TEST_F(TextStreamTest, PutAfterAnUnfinishedReadFails) {
  Open(std::string(5000, 'a'));
  std::string out(5000, '\0');
  ASSERT_EQ(ReadItems(out.data(), 1, 5000, stream), 5000u);
  ASSERT_FALSE(stream->at_eof);
  os.ClearLog();
  // All 5000 bytes came, but the read has not reached the end, so the put is refused. It sets
  // error and makes no platform call, and the close writes nothing.
  EXPECT_EQ(PutByte(stream, 'x'), -1);
  EXPECT_TRUE(stream->error);
  EXPECT_TRUE(os.log.empty());
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 0);
}

TEST_F(TextStreamTest, PutAfterAReadThatReachedTheEndIsAccepted) {
  Open("ab");
  char out[4] = {};
  ASSERT_EQ(ReadItems(out, 1, 4, stream), 2u);
  // The read reached the end, so the put is accepted and clears at_eof. The c lands after a b.
  EXPECT_EQ(PutByte(stream, 'c'), 'c');
  EXPECT_FALSE(stream->error);
  EXPECT_FALSE(stream->at_eof);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(os.Content(), "abc");
}

// A put that fails ends the repeated put at once: going on would hand the
// file more blocks after one was lost, and write them where it broke off.
TEST_F(TextStreamTest, RepeatedPutStopsAtTheFirstFailedPut) {
  Open("");
  os.FailCall(FakeCall::WriteBytes, 1, kFakeErrorDiskFull);
  // The first write fails with the disk full, so only that one WriteBytes is logged.
  EXPECT_FALSE(PutRepeatedByte(stream, 'r', 3 * kStreamBufferSize));
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 1);
  EXPECT_TRUE(TransferFailed(stream));
}

TEST_F(TextStreamTest, ShortBlockWriteFailsThePutThatSentIt) {
  Open("");
  // The first WriteBytes takes only 1000 of the 4096-byte block.
  os.ShortCall(FakeCall::WriteBytes, 1, 1000);
  PutAll(std::string(4096, 'a'));
  EXPECT_EQ(PutByte(stream, 'b'), -1);
  EXPECT_TRUE(stream->error);
  // The byte stays first in the buffer and goes out with the close.
  EXPECT_EQ(Close(), 0);
  // The 3096 bytes the short write did not take never reach the file, and b follows the 1000 that
  // did.
  EXPECT_EQ(os.Content(), std::string(1000, 'a') + "b");
}

TEST_F(TextStreamTest, FailedWriteOutFailsTheCloseButFreesEverything) {
  Open("");
  PutAll("abc");
  os.FailCall(FakeCall::WriteBytes, 1);
  // The failed write-out makes the close return -1, but the buffer is still released and the
  // handle is still closed, once each.
  EXPECT_EQ(Close(), -1);
  EXPECT_EQ(os.CountOf(FakeCall::Release), 1);
  EXPECT_EQ(os.CountOf(FakeCall::CloseFile), 1);
}

TEST_F(TextStreamTest, FailedPlatformCloseFailsTheClose) {
  Open("abc");
  os.FailCall(FakeCall::CloseFile, 1);
  EXPECT_EQ(Close(), -1);
}

TEST_F(TextStreamTest, CloseWritesOutThenReleasesThenCloses) {
  Open("");
  PutAll("ab");
  EXPECT_EQ(Close(), 0);
  // The order is: write out, release the buffer, UnlockForFill, and only then close the handle.
  EXPECT_EQ(os.Trace(), (Lines{"Allocate(4096) = ok", "WriteBytes(2) = 2", "Release",
                               "UnlockForFill = ok", "CloseFile = ok"}));
}

TEST_F(TextStreamTest, WithoutMemoryEveryByteIsWrittenAlone) {
  Open("");
  os.RefuseAllocations();
  PutAll("ab\nc");
  // Refused memory at the first put leaves the stream unbuffered with a two-byte area. Each byte
  // is written at once, an LF as the two bytes CR LF.
  EXPECT_TRUE(stream->unbuffered);
  EXPECT_EQ(stream->buffer_size, 2);
  EXPECT_EQ(os.SizesOf(FakeCall::WriteBytes), (Sizes{1, 1, 2, 1}));
  EXPECT_EQ(os.CountOf(FakeCall::Allocate), 1);  // asked once, at the first put
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(os.CountOf(FakeCall::WriteBytes), 4);
  // Nothing waits for the close, and there is no buffer to release.
  EXPECT_EQ(os.CountOf(FakeCall::Release), 0);
  EXPECT_EQ(os.Content(), "ab\r\nc");
}

TEST_F(TextStreamTest, WithoutMemoryAFailedByteFailsItsPut) {
  Open("");
  os.RefuseAllocations();
  os.FailCall(FakeCall::WriteBytes, 2);
  EXPECT_EQ(PutByte(stream, 'a'), 'a');
  // The second WriteBytes fails, so the put of b gives -1, and only a is on the file.
  EXPECT_EQ(PutByte(stream, 'b'), -1);
  EXPECT_TRUE(stream->error);
  EXPECT_EQ(os.Content(), "a");
}

TEST_F(TextStreamTest, WithoutMemoryReadsComeTwoBytesAtATime) {
  Open("abcde");
  os.RefuseAllocations();
  std::string out(5, '\0');
  EXPECT_EQ(ReadItems(out.data(), 1, 5, stream), 5u);
  EXPECT_EQ(out, "abcde");
  // The first Refill finds no memory and takes the two-byte area; from then
  // on the chunk is two bytes, read straight in while two are still owed.
  EXPECT_EQ(os.SizesOf(FakeCall::ReadBytes), (Sizes{2, 2, 2}));
}

TEST_F(TextStreamTest, CutAndReserveReachThePlatform) {
  Open("abcdef");
  ASSERT_EQ(MovePosition(stream, 4, SeekOrigin::Begin), 0);
  os.ClearLog();
  // The cut measures the position and the end, moves to the new end, sets it, and moves back to 4.
  // ReserveFile then grows the file to 10 bytes.
  EXPECT_EQ(CutFile(stream->file, 2), CutResult::Cut);
  EXPECT_EQ(os.Content(), "ab");
  EXPECT_EQ(os.position, 4);
  EXPECT_TRUE(ReserveFile(stream->file, 10));
  EXPECT_EQ(os.bytes.size(), 10u);
  EXPECT_EQ(os.Trace(), (Lines{"SetPointer64(0, Current) = 4", "SetPointer64(0, End) = 6",
                               "SetPointer64(2, Begin) = 2", "SetEnd(2) = ok",
                               "SetPointer64(4, Begin) = 4", "Reserve(10) = ok"}));
  os.FailCall(FakeCall::SetEnd, 2);
  // With SetEnd failing, the cut reports Failed.
  EXPECT_EQ(CutFile(stream->file, 1), CutResult::Failed);
  // The move to the new end refused: the end is not set, the file as it was.
  os.FailCall(FakeCall::SetPointer64, 10);
  EXPECT_EQ(CutFile(stream->file, 1), CutResult::Untouched);
  // The refused move means SetEnd is never reached, so its count stays 2 and the 10 bytes remain.
  EXPECT_EQ(os.CountOf(FakeCall::SetEnd), 2);
  EXPECT_EQ(os.bytes.size(), 10u);
  os.FailCall(FakeCall::Reserve, 2);
  EXPECT_FALSE(ReserveFile(stream->file, 20));
}

// --- block puts -----------------------------------------------------------------

// Drives two fakes side by side, one with byte puts and one with block puts,
// and expects the same calls and the same file.
class BlockPutTest : public testing::Test {
 protected:
  // Each stream has its own fake and record, so their logs can be compared call for call.
  void SetUp() override {
    by_byte = OpenTextStream(byte_os, kFakePath, kTestNotedByte, byte_record);
    by_block = OpenTextStream(block_os, kFakePath, kTestNotedByte, block_record);
    ASSERT_NE(by_byte, nullptr);
    ASSERT_NE(by_block, nullptr);
  }
  void TearDown() override {
    if (by_byte != nullptr) CloseTextStream(by_byte);
    if (by_block != nullptr) CloseTextStream(by_block);
    // The close of the block stream must release every allocation it made.
    EXPECT_EQ(block_os.live_allocations(), 0);
  }
  void CloseBoth() {
    // Both closes run before the compare, so each log holds its final write-out.
    EXPECT_EQ(CloseTextStream(by_byte), CloseTextStream(by_block));
    by_byte = by_block = nullptr;
  }
  void ExpectSame() {
    EXPECT_EQ(byte_os.Trace(), block_os.Trace());
    EXPECT_EQ(byte_os.Content(), block_os.Content());
  }

  FakePlatform byte_os;
  FakePlatform block_os;
  TextStream byte_record;
  TextStream block_record;
  TextStream* by_byte = nullptr;
  TextStream* by_block = nullptr;
};

// Runs of text with an LF in every eight bytes or so.
std::string RandomRun(std::mt19937& random, std::size_t size) {
  ByteMix mix;
  mix.line_feeds = 125;
  return RandomText(random, size, mix);
}

// 300 runs: six in ten of 0 to 40 bytes, three in ten up to 5000, and one in ten of 8000 to 13000,
// so some runs span several buffers.
TEST_F(BlockPutTest, HandsTheFileTheSameBlocksAsBytePuts) {
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    const std::size_t size = pick < 6 ? std::uniform_int_distribution<std::size_t>(0, 40)(random)
                             : pick < 9
                                 ? std::uniform_int_distribution<std::size_t>(0, 5000)(random)
                                 : std::uniform_int_distribution<std::size_t>(8000, 13000)(random);
    const std::string run = RandomRun(random, size);
    for (const char c : run)
      ASSERT_EQ(PutByte(by_byte, static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
    ASSERT_EQ(PutBlock(by_block, reinterpret_cast<const std::uint8_t*>(run.data()),
                       static_cast<std::int32_t>(run.size())),
              static_cast<std::int32_t>(run.size()));
  }
  CloseBoth();
  ExpectSame();
  // More than 50 writes shows the runs crossed many block boundaries.
  EXPECT_GT(block_os.CountOf(FakeCall::WriteBytes), 50);
}

TEST_F(BlockPutTest, RepeatedBytesMatchBytePutsToo) {
  std::mt19937 random(11);
  for (int i = 0; i < 200; ++i) {
    // About a quarter of the runs repeat LF and the rest repeat a space. PutRepeated of the sink
    // must match byte puts.
    const auto byte = static_cast<std::uint8_t>(
        std::uniform_int_distribution<int>(0, 3)(random) == 0 ? '\n' : ' ');
    const auto size = std::uniform_int_distribution<std::int32_t>(0, 6000)(random);
    for (std::int32_t k = 0; k < size; ++k) ASSERT_EQ(PutByte(by_byte, byte), byte);
    ASSERT_TRUE((StreamSink{by_block}.PutRepeated(byte, size)));
  }
  CloseBoth();
  ExpectSame();
}

// Both fakes refuse allocation, so both streams use the two-byte area. The move at 1 then checks
// that a later run still matches.
TEST_F(BlockPutTest, MatchesAfterAMoveAndWithoutMemory) {
  byte_os.RefuseAllocations();
  block_os.RefuseAllocations();
  const std::string run = "ab\ncd\n\nef";
  for (const char c : run) PutByte(by_byte, static_cast<std::uint8_t>(c));
  PutBlock(by_block, reinterpret_cast<const std::uint8_t*>(run.data()),
           static_cast<std::int32_t>(run.size()));
  MovePosition(by_byte, 1, SeekOrigin::Begin);
  MovePosition(by_block, 1, SeekOrigin::Begin);
  for (const char c : run) PutByte(by_byte, static_cast<std::uint8_t>(c));
  PutBlock(by_block, reinterpret_cast<const std::uint8_t*>(run.data()),
           static_cast<std::int32_t>(run.size()));
  CloseBoth();
  ExpectSame();
}

TEST_F(BlockPutTest, StopsAtTheFailedPut) {
  block_os.ShortCall(FakeCall::WriteBytes, 1, 10);
  const std::string run(5000, 'a');
  // The first block write is cut to 10. The block put reports the 4096 bytes accepted before the
  // put that sent the block failed.
  EXPECT_EQ(PutBlock(by_block, reinterpret_cast<const std::uint8_t*>(run.data()), 5000), 4096);
  EXPECT_TRUE(by_block->error);
  EXPECT_EQ(CloseTextStream(by_block), 0);
  by_block = nullptr;
  // The byte whose put failed stays first in the buffer and goes out at the close.
  EXPECT_EQ(block_os.Content(), std::string(11, 'a'));
}

// Long runs send whole blocks from the caller's bytes; a block write that
// falls short there stops the run where byte puts stop, with the same bytes
// on the file and the same byte left in the buffer for the close.
TEST_F(BlockPutTest, FailedBlockInALongRunStopsWhereBytePutsStop) {
  for (const int failing_write : {2, 3}) {
    SCOPED_TRACE(failing_write);
    FakePlatform byte_fake;
    FakePlatform block_fake;
    TextStream bytewise_record;
    TextStream blockwise_record;
    TextStream* bytewise = OpenTextStream(byte_fake, kFakePath, kTestNotedByte, bytewise_record);
    TextStream* blockwise = OpenTextStream(block_fake, kFakePath, kTestNotedByte, blockwise_record);
    ASSERT_NE(bytewise, nullptr);
    ASSERT_NE(blockwise, nullptr);
    // The second or third write falls short at 100, so the failure lands in a later block of the
    // 20000-byte run.
    byte_fake.ShortCall(FakeCall::WriteBytes, failing_write, 100);
    block_fake.ShortCall(FakeCall::WriteBytes, failing_write, 100);
    std::mt19937 random(static_cast<unsigned>(failing_write));
    const std::string run = RandomRun(random, 20000);

    // This counts the bytes PutByte accepts before its first -1. PutBlock must report the same
    // count.
    std::int32_t accepted = 0;
    while (accepted < static_cast<std::int32_t>(run.size()) &&
           PutByte(bytewise, static_cast<std::uint8_t>(run[static_cast<std::size_t>(accepted)])) >=
               0) {
      ++accepted;
    }
    EXPECT_EQ(PutBlock(blockwise, reinterpret_cast<const std::uint8_t*>(run.data()),
                       static_cast<std::int32_t>(run.size())),
              accepted);
    EXPECT_TRUE(blockwise->error);
    EXPECT_EQ(CloseTextStream(bytewise), CloseTextStream(blockwise));
    EXPECT_EQ(byte_fake.Trace(), block_fake.Trace());
    EXPECT_EQ(byte_fake.Content(), block_fake.Content());
  }
}

TEST_F(BlockPutTest, EmptyBlockPutsNothing) {
  // Empty puts, including a null run of length 0, succeed without taking a buffer.
  EXPECT_EQ(PutBlock(by_block, reinterpret_cast<const std::uint8_t*>(""), 0), 0);
  EXPECT_TRUE((StreamSink{by_block}.PutRun(nullptr, 0)));
  EXPECT_TRUE((StreamSink{by_block}.PutRepeated('x', 0)));
  EXPECT_EQ(block_os.CountOf(FakeCall::Allocate), 0);
}

}  // namespace
