// Text mode over the scripted platform: the removal of a final 1A at open,
// the read translation with its request-boundary handling, and the write
// translation with its exact staging passes.
#include "tests/reference/text_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/fake_platform.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_stream_fixture.h"
#include "tests/support/random_text.h"
#include "tests/support/text_model.h"

namespace {

using Lines = std::vector<std::string>;

// Adds helpers that call ReadText and WriteText directly on the open stream's file, below the
// stream's buffer. Each case therefore sees only the text-mode translation and the platform calls
// it makes.
class TextModeTest : public FakeStreamTest {
 protected:
  void TearDown() override {
    // A test that closed its own stream sets `stream` to null. Any stream left open must still
    // close with 0, so a close failure fails the test that left it.
    if (stream != nullptr) {
      EXPECT_EQ(Close(), 0);
    }
    FakeStreamTest::TearDown();
  }

  // One ReadText request; the delivered bytes, or "<-1>" / "" as the result says.
  std::string ReadOnce(std::uint32_t size) {
    std::string out(size, '\xEE');
    const std::int32_t got = ReadText(stream->file, out.data(), size, stream->read_notes);
    // A negative result comes back as "<-1>". ReadAll tells this apart from data by the leading
    // '<'.
    if (got < 0) return "<" + std::to_string(got) + ">";
    out.resize(static_cast<std::size_t>(got));
    return out;
  }

  // Reads with requests of `size` bytes until a request gives 0.
  std::string ReadAll(std::uint32_t size) {
    std::string all;
    for (;;) {
      const std::string part = ReadOnce(size);
      // An empty result is end of data, or a standing 1A in file.end_mark, so the loop ends at
      // either.
      if (part.empty()) return all;
      // A failure is reported and ends the loop rather than repeating requests on a failing file.
      EXPECT_NE(part[0], '<') << part;
      if (part[0] == '<') return all;
      all += part;
    }
  }

  // The return value counts source units, not bytes written. For example, "a\nb" puts 4 bytes in
  // the file and returns 3.
  std::int32_t Write(const std::string& bytes) {
    return WriteText(stream->file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
};

// --- the removal of a final end mark at open --------------------------------

struct RemovalCase {
  // `before` is the file handed to Open; `after` is what the platform's file must hold once the
  // open has cut a final 1A, if it did.
  const char* name;
  std::string before;
  std::string after;
};

class FinalEndMarkTest : public TextModeTest, public testing::WithParamInterface<RemovalCase> {};

// After the open, the pointer is back at 0 and no end mark is pending. A move to the end then
// measures the shortened length, so the stream sees the cut too.
TEST_P(FinalEndMarkTest, OpenLeavesTheExpectedFile) {
  Open(GetParam().before);
  EXPECT_EQ(os.Content(), GetParam().after);
  EXPECT_EQ(os.position, 0);
  EXPECT_FALSE(StoppedAtEndMark(stream));
  EXPECT_EQ(MovePosition(stream, 0, SeekOrigin::End), 0);
  EXPECT_EQ(MeasurePosition(stream), static_cast<std::int32_t>(GetParam().after.size()));
}

// Only a single 1A as the very last byte goes. Of two final marks one stays, and a mark followed
// by anything, even CR LF, leaves the file as it was.
INSTANTIATE_TEST_SUITE_P(
    Files, FinalEndMarkTest,
    testing::Values(RemovalCase{"FinalMark", "ab\x1A", "ab"},
                    RemovalCase{"TwoFinalMarksLoseOne", "ab\x1A\x1A", "ab\x1A"},
                    RemovalCase{"LoneMark", "\x1A", ""}, RemovalCase{"Empty", "", ""},
                    RemovalCase{"EndsWithCrLf", "a\r\n", "a\r\n"},
                    RemovalCase{"EndsWithCr", "ab\r", "ab\r"},
                    RemovalCase{"MarkInside",
                                "a\x1A"
                                "b",
                                "a\x1A"
                                "b"},
                    RemovalCase{"MarkBeforeCrLf", "a\x1A\r\n", "a\x1A\r\n"}),
    ByName());

TEST_F(TextModeTest, RemovalCallsOnAFileEndingInTheMark) {
  os.SetContent("ab\x1A");
  stream = OpenTextStream(os, kFakePath, kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  // A 32-bit move to one before the end and a one-byte read find the 1A. A two-byte read from the
  // start then looks for a UTF-16 mark. Next come the position, the end, a move to length 2 and
  // SetEnd, before the pointer returns to the start.
  EXPECT_EQ(os.Trace(),
            (Lines{"OpenExisting = ok", "QueryFileType = 1", "TryLockForFill = ok",
                   "SetPointer(-1, End) = 2", "ReadBytes(1) = 1",
                   // a look for a UTF-16 mark, which would keep the 1A
                   "SetPointer64(0, End) = 3", "SetPointer64(0, Begin) = 0", "ReadBytes(2) = 2",
                   "SetPointer64(0, Begin) = 0", "SetPointer64(0, Current) = 0",
                   "SetPointer64(0, End) = 3", "SetPointer64(2, Begin) = 2", "SetEnd(2) = ok",
                   "SetPointer64(0, Begin) = 0", "SetPointer(0, Begin) = 0"}));
}

// A file read as bytes that starts with a UTF-16 mark and holds a zero byte
// keeps its final 1A: the read refuses it, and the run under
// FILLTEMPLATE_ENCODING=utf-16 needs it as part of its last unit.
TEST_F(TextModeTest, Utf16TextKeepsItsFinalMarkWhenReadAsBytes) {
  // Only a file that both starts with a UTF-16 byte-order mark and holds a zero byte keeps its 1A.
  // A mark alone or a zero alone still loses it, and the zero counts even 40000 bytes in.
  const struct {
    const char* name;
    std::string content;
    std::string after;
  } cases[] = {
      {"BigEndianText", std::string("\xFE\xFF\0a\x04\x1A", 6),
       std::string("\xFE\xFF\0a\x04\x1A", 6)},
      {"ZeroPastTheFirstPiece",
       std::string("\xFF\xFE") + std::string(40000, 'a') + std::string("\0\x1A", 2),
       std::string("\xFF\xFE") + std::string(40000, 'a') + std::string("\0\x1A", 2)},
      {"MarkWithoutAZeroByte",
       "\xFF\xFE"
       "ab\x1A",
       "\xFF\xFE"
       "ab"},
      {"ZeroWithoutAMark", std::string("a\0b\x1A", 4), std::string("a\0b", 3)},
      {"OneByte", "\x1A", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own FakePlatform and record, so nothing carries over between cases and
    // the fixture's `os` is left alone.
    FakePlatform fake;
    fake.SetContent(c.content);
    TextStream opened_record;
    TextStream* opened = OpenTextStream(fake, kFakePath, kTestNotedByte, opened_record);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(fake.Content() == c.after);
    EXPECT_EQ(CloseTextStream(opened), 0);
  }
}

// In an empty file the move to one before the end is refused, and that refusal is the open's last
// step: no read, no cut, no move back.
TEST_F(TextModeTest, EmptyFileEndsTheRemovalAtTheNegativeSeek) {
  stream = OpenTextStream(os, kFakePath, kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(os.Trace(), (Lines{"OpenExisting = ok", "QueryFileType = 1", "TryLockForFill = ok",
                               "SetPointer(-1, End) = refused", "LastError = 131"}));
}

// A last byte other than 1A costs one move, one read and the move back to the start. The UTF-16
// look and the 64-bit moves are skipped.
TEST_F(TextModeTest, FileEndingInAnotherByteIsOnlyLookedAt) {
  os.SetContent("ab");
  stream = OpenTextStream(os, kFakePath, kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(os.Trace(),
            (Lines{"OpenExisting = ok", "QueryFileType = 1", "TryLockForFill = ok",
                   "SetPointer(-1, End) = 1", "ReadBytes(1) = 1", "SetPointer(0, Begin) = 0"}));
}

TEST_F(TextModeTest, DevicesAndPipesKeepTheirFinalMark) {
  // For a character device or a pipe, the open stops after the type query and the 1A stays. The
  // log is cleared before each open so the trace holds only that open's calls.
  for (const std::uint32_t type : {kFileTypeChar, kFileTypePipe}) {
    os.SetContent("ab\x1A");
    os.file_type = type;
    os.ClearLog();
    TextStream* opened = OpenTextStream(os, kFakePath, kTestNotedByte, record);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(os.Trace(), (Lines{"OpenExisting = ok", "QueryFileType = " + std::to_string(type)}));
    EXPECT_EQ(os.Content(), "ab\x1A");
    EXPECT_EQ(CloseTextStream(opened), 0);
  }
}

// `call` and `nth` pick the platform call to fail, counted among the open's calls of that kind as
// in the RemovalCallsOnAFileEndingInTheMark trace.
struct RemovalFailure {
  const char* name;
  FakeCall call;
  std::int64_t nth;
  std::string after;  // what the file holds once the open has failed
};

class FailedRemovalTest : public TextModeTest,
                          public testing::WithParamInterface<RemovalFailure> {};

// Every failing step fails the open, and the handle it took is closed exactly once, leaving none
// open.
TEST_P(FailedRemovalTest, FailsTheOpenAndClosesTheHandle) {
  os.SetContent("ab\x1A");
  os.FailCall(GetParam().call, GetParam().nth, 87);
  EXPECT_EQ(OpenTextStream(os, kFakePath, kTestNotedByte, record), nullptr);
  EXPECT_EQ(os.Content(), GetParam().after);
  EXPECT_EQ(os.CountOf(FakeCall::CloseFile), 1);
  EXPECT_EQ(os.open_handles(), 0);
}

// Counted against that trace, the second ReadBytes is the UTF-16 look and the sixth SetPointer64
// is the move to length 2. Each failure up to SetEnd leaves "ab\x1A" whole; only the two steps
// after SetEnd find the cut already made.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedRemovalTest,
    testing::Values(
        // As for a file of 4 GiB or more, whose last byte the 32-bit move cannot reach.
        RemovalFailure{"MoveToTheLastByteRefused", FakeCall::SetPointer, 1, "ab\x1A"},
        RemovalFailure{"MeasureForTheMarkRefused", FakeCall::SetPointer64, 1, "ab\x1A"},
        RemovalFailure{"MoveToTheMarkRefused", FakeCall::SetPointer64, 2, "ab\x1A"},
        RemovalFailure{"ReadingTheMarkFailed", FakeCall::ReadBytes, 2, "ab\x1A"},
        RemovalFailure{"MoveBackFromTheMarkRefused", FakeCall::SetPointer64, 3, "ab\x1A"},
        RemovalFailure{"NotingThePositionRefused", FakeCall::SetPointer64, 4, "ab\x1A"},
        RemovalFailure{"FindingTheEndRefused", FakeCall::SetPointer64, 5, "ab\x1A"},
        RemovalFailure{"MoveToTheNewLengthRefused", FakeCall::SetPointer64, 6, "ab\x1A"},
        RemovalFailure{"SettingTheEndRefused", FakeCall::SetEnd, 1, "ab\x1A"},
        // The cut is made and stays.
        RemovalFailure{"MoveBackRefused", FakeCall::SetPointer64, 7, "ab"},
        RemovalFailure{"MoveToTheStartRefused", FakeCall::SetPointer, 2, "ab"}),
    ByName());

// A failed read of the last byte does not fail the open. The byte stays unknown, so nothing is
// cut.
TEST_F(TextModeTest, FailedReadOfTheLastByteCutsNothing) {
  os.SetContent("ab\x1A");
  os.FailCall(FakeCall::ReadBytes, 1);
  stream = OpenTextStream(os, kFakePath, kTestNotedByte, record);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(os.Content(), "ab\x1A");
  EXPECT_EQ(os.CountOf(FakeCall::SetEnd), 0);
}

// A read-only file fails at OpenExisting itself, so no step of the removal runs.
TEST_F(TextModeTest, ReadOnlyFileFailsBeforeTheRemoval) {
  os.SetContent("ab\x1A");
  os.read_only = true;
  EXPECT_EQ(OpenTextStream(os, kFakePath, kTestNotedByte, record), nullptr);
  EXPECT_EQ(os.Trace(), (Lines{"OpenExisting = fail"}));
  EXPECT_EQ(os.Content(), "ab\x1A");
}

// --- reading ------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string file;
  std::string delivered;
};

class ReadTranslationTest : public TextModeTest, public testing::WithParamInterface<ReadCase> {};

// The large requests and every request size from 1 to one past the file must give the same bytes.
// A CR, a pair or a 1A split across two requests must therefore come out as if whole.
TEST_P(ReadTranslationTest, WholeRequestAndEveryRequestSizeAgree) {
  Open(GetParam().file);
  EXPECT_EQ(ReadAll(4096), GetParam().delivered);
  // However the file is cut into requests, the same bytes come out.
  for (std::uint32_t size = 1; size <= GetParam().file.size() + 1; ++size) {
    ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
    EXPECT_EQ(ReadAll(size), GetParam().delivered) << "requests of " << size;
  }
}

// Only a CR directly before an LF folds, so "a\r\r\nb" keeps its first CR and an LF before a CR
// stays. The data ends at the first 1A even with a CR LF behind it, and a CR just before the mark
// is delivered as it stands.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTranslationTest,
    testing::Values(ReadCase{"CrLfPair", "a\r\nb", "a\nb"}, ReadCase{"LoneCr", "a\rb", "a\rb"},
                    ReadCase{"CrCrLf", "a\r\r\nb", "a\r\nb"}, ReadCase{"CrAtTheEnd", "a\r", "a\r"},
                    ReadCase{"CrLfCrLf", "\r\n\r\n", "\n\n"}, ReadCase{"LfCr", "a\n\rb", "a\n\rb"},
                    ReadCase{"CrLfLf", "a\r\n\nb", "a\n\nb"},
                    ReadCase{"CrCrCr", "\r\r\r", "\r\r\r"},
                    ReadCase{"ZeroByte", std::string("a\0b", 3), std::string("a\0b", 3)},
                    ReadCase{"ByteOrderMark",
                             "\xEF\xBB\xBF"
                             "a\r\n",
                             "\xEF\xBB\xBF"
                             "a\n"},
                    ReadCase{"MarkEndsTheData",
                             "ab\x1A"
                             "cd",
                             "ab"},
                    ReadCase{"MarkFirst",
                             "\x1A"
                             "abc",
                             ""},
                    ReadCase{"CrBeforeMark",
                             "a\r\x1A"
                             "\nb",
                             "a\r"},
                    ReadCase{"CrLfBeforeMark", "a\r\n\x1A\r\n", "a\n"}),
    ByName());

// The 1A sets file.end_mark. Every later request returns 0 without a platform call until a move
// clears the flag. The move to 3, just past the mark, then reads "cd".
TEST_F(TextModeTest, MarkStopsEveryReadUntilTheNextMove) {
  Open("ab\x1A"
       "cd");
  EXPECT_EQ(ReadOnce(10), "ab");
  EXPECT_TRUE(stream->file.end_mark);
  os.ClearLog();
  EXPECT_EQ(ReadOnce(10), "");
  EXPECT_TRUE(os.log.empty());  // no platform call while the mark stands

  ASSERT_EQ(MovePosition(stream, 3, SeekOrigin::Begin), 0);
  EXPECT_FALSE(stream->file.end_mark);
  EXPECT_EQ(ReadOnce(10), "cd");
}

TEST_F(TextModeTest, MeasureClearsTheMarkToo) {
  Open("a\x1A"
       "b");
  EXPECT_EQ(ReadOnce(10), "a");
  // 3 is where the platform read left the pointer, because the request took all three bytes though
  // it delivered one. Measuring clears the mark just as a move does.
  EXPECT_EQ(MeasurePosition(stream), 3);
  EXPECT_FALSE(stream->file.end_mark);
}

// A request of 3 ends on the CR of a pair. One byte is peeked, found to be LF, and the pointer
// moves back by one, so this request gives "ab" and the next starts with the LF.
TEST_F(TextModeTest, FinalCrWithLfBehindIsDroppedAndTheLfReadAgain) {
  Open("ab\r\ncd");
  EXPECT_EQ(ReadOnce(3), "ab");
  EXPECT_EQ(os.Trace(),
            (Lines{"ReadBytes(3) = 3", "ReadBytes(1) = 1", "SetPointer(-1, Current) = 3"}));
  EXPECT_EQ(ReadOnce(3), "\ncd");
}

// The peek sees 'c', so the CR is delivered. The pointer still moves back one, leaving 'c' for the
// next request.
TEST_F(TextModeTest, FinalCrWithOtherByteBehindIsKept) {
  Open("ab\rcd");
  EXPECT_EQ(ReadOnce(3), "ab\r");
  EXPECT_EQ(os.Trace(),
            (Lines{"ReadBytes(3) = 3", "ReadBytes(1) = 1", "SetPointer(-1, Current) = 3"}));
  EXPECT_EQ(ReadOnce(3), "cd");
}

// In a one-unit request, returning nothing for the CR would read as end of data. The peeked LF is
// therefore delivered and kept, with no move back, leaving the position at 2.
TEST_F(TextModeTest, LoneCrRequestTakesThePairWithoutMovingBack) {
  Open("\r\nx");
  EXPECT_EQ(ReadOnce(1), "\n");
  EXPECT_EQ(os.Trace(), (Lines{"ReadBytes(1) = 1", "ReadBytes(1) = 1"}));
  EXPECT_EQ(os.position, 2);
  EXPECT_EQ(ReadOnce(1), "x");
}

// When the peek read fails, the CR is delivered alone and no move is made. The next request then
// reads the LF as the file has it.
TEST_F(TextModeTest, FailedPeekKeepsTheCrAndThePosition) {
  Open("a\r\nb");
  os.FailCall(FakeCall::ReadBytes, 2);
  EXPECT_EQ(ReadOnce(2), "a\r");
  EXPECT_EQ(os.CountOf(FakeCall::SetPointer), 0);
  EXPECT_EQ(ReadOnce(2), "\nb");
}

// When the move back is refused, the peeked LF cannot be read again. The pair is delivered as its
// LF, and the next request starts at 'b'.
TEST_F(TextModeTest, RefusedMoveBackStillDeliversThePairAsLf) {
  Open("a\r\nb");
  os.FailCall(FakeCall::SetPointer, 1);
  EXPECT_EQ(ReadOnce(2), "a\n");
  EXPECT_EQ(ReadOnce(2), "b");
}

// A failed platform read gives -1 without moving the position. A broken-pipe error gives 0, end of
// data, and the request after it still reads from the start.
TEST_F(TextModeTest, FailedReadGivesMinusOneAndBrokenPipeGivesEndOfData) {
  Open("abc");
  os.FailCall(FakeCall::ReadBytes, 1, 5);
  EXPECT_EQ(ReadOnce(3), "<-1>");
  os.FailCall(FakeCall::ReadBytes, 2, kErrorBrokenPipe);
  EXPECT_EQ(ReadOnce(3), "");
  EXPECT_EQ(ReadOnce(3), "abc");
}

// The read goes straight into the destination, so a one-unit request that reads only the 1A
// returns 0 yet leaves the 1A stored there.
TEST_F(TextModeTest, MarkReadAloneStaysInTheDestination) {
  Open("\x1A"
       "b");
  std::uint8_t byte = 0;
  EXPECT_EQ(ReadText(stream->file, &byte, 1, stream->read_notes), 0);
  EXPECT_EQ(byte, 0x1A);
}

// A request of 8 reads exactly 8 bytes, the pair folds in place to 7, and the four bytes past the
// request stay untouched.
TEST_F(TextModeTest, ReadStaysWithinTheRequest) {
  Open("a\r\nbcdefghij");
  std::string out(12, '*');
  ASSERT_EQ(ReadText(stream->file, out.data(), 8, stream->read_notes), 7);
  EXPECT_EQ(out.substr(0, 7), "a\nbcdef");
  EXPECT_EQ(out.substr(8), "****");
  EXPECT_EQ(os.Trace(), (Lines{"ReadBytes(8) = 8"}));
}

// Pipes and devices cannot move back, so a byte read past a final CR waits in
// the look-ahead byte.
TEST_F(TextModeTest, PipeKeepsTheByteAfterAFinalCr) {
  // A pipe cannot move back, so the byte peeked past a final CR waits in look_ahead and comes
  // first in the next request, which then reads one byte fewer. An LF in look_ahead means nothing
  // is held.
  Open("a\rbc", kFileTypePipe);
  os.pipe_writer_closed = false;
  EXPECT_EQ(ReadOnce(2), "a\r");
  EXPECT_EQ(stream->file.look_ahead, 'b');
  EXPECT_EQ(os.Trace(), (Lines{"ReadBytes(2) = 2", "ReadBytes(1) = 1"}));
  os.ClearLog();
  EXPECT_EQ(ReadOnce(2), "bc");
  EXPECT_EQ(os.Trace(), (Lines{"ReadBytes(1) = 1"}));  // one byte fewer: the held byte comes first
  EXPECT_EQ(stream->file.look_ahead, '\n');
}

// On a pipe, a pair split by the request comes out as one LF with nothing held. Once the pipe is
// drained, a request gives end of data.
TEST_F(TextModeTest, PipeTakesAPairSplitByTheRequest) {
  Open("a\r\nb", kFileTypePipe);
  EXPECT_EQ(ReadOnce(2), "a\n");
  EXPECT_EQ(stream->file.look_ahead, '\n');
  EXPECT_EQ(ReadOnce(2), "b");
  EXPECT_EQ(ReadOnce(2), "");  // the writer has gone: 109 ends the data
}

// On a device, the peeked CR is held. The next request puts it in front of the freshly read "\nb",
// and the held CR with that LF folds to the single LF of "\nb".
TEST_F(TextModeTest, HeldCrBeforeAnLfBecomesOneLf) {
  Open("a\r\r\nb", kFileTypeChar);
  EXPECT_EQ(ReadOnce(2), "a\r");
  EXPECT_EQ(stream->file.look_ahead, '\r');
  EXPECT_EQ(ReadOnce(3), "\nb");
}

// A one-unit request with a held byte delivers that byte but still calls ReadBytes, with a count
// of 0.
TEST_F(TextModeTest, OneByteRequestDeliversTheHeldByte) {
  Open("a\rbc", kFileTypeChar);
  EXPECT_EQ(ReadOnce(2), "a\r");
  os.ClearLog();
  EXPECT_EQ(ReadOnce(1), "b");
  EXPECT_EQ(os.Trace(), (Lines{"ReadBytes(0) = 0"}));
  EXPECT_EQ(ReadOnce(1), "c");
}

// A pipe stops at the 1A and reports the stop. A character device stores the 1A and goes on, so
// each later request reads fresh bytes.
TEST_F(TextModeTest, PipeStopsAtTheMarkAndDeviceDeliversIt) {
  Open("ab\x1A"
       "cd",
       kFileTypePipe);
  os.pipe_writer_closed = false;
  EXPECT_EQ(ReadOnce(10), "ab");
  EXPECT_TRUE(StoppedAtEndMark(stream));
  EXPECT_EQ(CloseTextStream(stream), 0);

  // Bytes behind the mark in the same request are taken but not delivered.
  Open("ab\x1A"
       "cd\x1A"
       "ef",
       kFileTypeChar);
  EXPECT_EQ(ReadOnce(3), "ab\x1A");
  EXPECT_FALSE(StoppedAtEndMark(stream));
  EXPECT_EQ(ReadOnce(5), "cd\x1A");
  EXPECT_EQ(ReadOnce(5), "");
}

// Files made mostly of CR, LF and 1A, so that pairs, lone CRs, CRs at the
// end of a request and marks meet in every order, with long plain runs in
// some rounds and none in others.
std::string RandomTextFile(std::mt19937& random) {
  // Files run up to 300 bytes, and marks take 0 or 20 per thousand. Line ends get what plain bytes
  // and marks leave, floored at 0: 990 plain with 20 marks gives 1000 - 990 - 20 = -10, so 0.
  const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(random);
  const int plain_per_mille = std::uniform_int_distribution<int>(0, 990)(random);
  ByteMix mix;
  mix.end_marks = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 0 : 20;
  mix.line_ends = std::max(0, 1000 - plain_per_mille - mix.end_marks);
  return RandomText(random, size, mix);
}

TEST_F(TextModeTest, ReadsFollowTheByteRuleForRandomFiles) {
  // A fixed seed repeats the same files on every run, so the round number in the trace names one
  // file.
  std::mt19937 random(20261213);
  for (int round = 0; round < 150; ++round) {
    const std::string file = RandomTextFile(random);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ", file of " << file.size() << " bytes");

    // A disk file, cut into requests of several sizes, each stored at every
    // alignment: the open has removed a final 1A, the rest follows the rule.
    Open(file);
    // Expected bytes come from the content after the open, since a disk open may already have cut
    // a final 1A.
    const std::string expected = ModelRead(os.Content());
    // One more than the file's size, so a single request always takes the whole file and then
    // meets the end.
    const auto whole = static_cast<std::uint32_t>(file.size() + 1);
    for (const std::uint32_t size : {1u, 2u, 3u, 8u, 9u, 17u, 64u, whole}) {
      // Each offset stores at a different start within `area`, and the delivered bytes must not
      // depend on where the destination begins.
      for (std::size_t offset = 0; offset < 8; ++offset) {
        ASSERT_EQ(MovePosition(stream, 0, SeekOrigin::Begin), 0);
        std::string delivered;
        std::vector<char> area(size + offset);
        for (;;) {
          const std::int32_t got =
              ReadText(stream->file, area.data() + offset, size, stream->read_notes);
          ASSERT_GE(got, 0);
          if (got == 0) break;
          delivered.append(area.data() + offset, static_cast<std::size_t>(got));
        }
        ASSERT_EQ(delivered, expected) << "requests of " << size << " at offset " << offset;
      }
    }
    ASSERT_EQ(CloseTextStream(stream), 0);

    // A device in one request: nothing removed at open, the 1A delivered.
    Open(file, kFileTypeChar);
    // The device read is checked against the model's device rule, where nothing was removed at
    // open and the 1A is delivered.
    EXPECT_EQ(ReadOnce(whole), ModelRead(file, /*device=*/true));
    ASSERT_EQ(CloseTextStream(stream), 0);
    // The stream is already closed, so it is nulled to keep TearDown from closing it again.
    stream = nullptr;
  }
}

// --- writing ------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::string source;
  std::string file;
};

class WriteTranslationTest : public TextModeTest, public testing::WithParamInterface<WriteCase> {};

// The result counts source bytes, not the CR LF bytes stored in the file.
TEST_P(WriteTranslationTest, WritesTheBytesAndReturnsTheSourceCount) {
  Open("");
  EXPECT_EQ(Write(GetParam().source), static_cast<std::int32_t>(GetParam().source.size()));
  EXPECT_EQ(os.Content(), GetParam().file);
}

// Only LF gains a CR in front. An existing CR before it is not checked, so "a\r\n" becomes
// "a\r\r\n", while 1A, zero and a lone CR pass unchanged.
INSTANTIATE_TEST_SUITE_P(Sources, WriteTranslationTest,
                         testing::Values(WriteCase{"Lf", "a\nb", "a\r\nb"},
                                         WriteCase{"CrLfGetsAnotherCr", "a\r\n", "a\r\r\n"},
                                         WriteCase{"LfAlone", "\n", "\r\n"},
                                         WriteCase{"TwoLfs", "\n\n", "\r\n\r\n"},
                                         WriteCase{"OtherBytesPass",
                                                   std::string("\x1A\0\r"
                                                               "a",
                                                               4),
                                                   std::string("\x1A\0\r"
                                                               "a",
                                                               4)}),
                         ByName());

TEST_F(TextModeTest, EmptyWriteMakesNoCall) {
  Open("");
  // A size of 0 returns before any platform call.
  EXPECT_EQ(Write(""), 0);
  EXPECT_TRUE(os.log.empty());
}

struct PassCase {
  const char* name;
  std::string source;
  std::vector<std::int64_t> writes;
};

class StagingPassTest : public TextModeTest, public testing::WithParamInterface<PassCase> {};

// Each staging pass makes one WriteBytes. `writes` lists the byte size of each, and the file must
// hold the source with every LF as CR LF.
TEST_P(StagingPassTest, OneWritePerPass) {
  Open("");
  const std::string& source = GetParam().source;
  EXPECT_EQ(Write(source), static_cast<std::int32_t>(source.size()));
  EXPECT_EQ(os.SizesOf(FakeCall::WriteBytes), GetParam().writes);
  std::string expected;
  for (const char c : source) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(os.Content(), expected);
}

// A pass stops taking bytes once 5119 are staged, so an LF taken last makes it 5120. 2561 LFs give
// 5120 and then 2. Letters then LFs reach 5120 on the last LF, while LFs then letters stop at 5119
// with one letter left.
INSTANTIATE_TEST_SUITE_P(
    Blocks, StagingPassTest,
    testing::Values(
        PassCase{"HalfAreaOfLfs", std::string(2560, '\n'), {5120}},
        PassCase{"OneLfMore", std::string(2561, '\n'), {5120, 2}},
        PassCase{"LettersThenLfs", std::string(3072, 'a') + std::string(1024, '\n'), {5120}},
        PassCase{"LfsThenLetters", std::string(1024, '\n') + std::string(3072, 'a'), {5119, 1}},
        PassCase{"FullBlockOfLetters", std::string(4096, 'a'), {4096}},
        PassCase{"PassEndsOnAnLf", std::string(5118, 'a') + "\nb", {5120, 1}},
        PassCase{"PassEndsBeforeAnLf", std::string(5119, 'a') + "\n", {5119, 2}},
        PassCase{"ThreePasses", std::string(12000, 'a'), {5119, 5119, 1762}}),
    ByName());

// The staging rule taken one byte at a time, as the reference for the passes.
std::vector<std::int64_t> ReferencePasses(const std::string& source) {
  // The loop walks the source a byte at a time with the same limit of 5119 staged, each LF
  // counting 2. For example, 12000 letters give 5119, 5119 and 1762.
  std::vector<std::int64_t> passes;
  std::size_t at = 0;
  while (at < source.size()) {
    std::int64_t staged = 0;
    while (at < source.size() && staged < 5119) staged += source[at++] == '\n' ? 2 : 1;
    passes.push_back(staged);
  }
  return passes;
}

TEST_F(TextModeTest, PassesFollowTheByteRuleForRandomSources) {
  // A fixed seed repeats the same sources on every run, with the LF share drawn anew each round.
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    Open("");
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 16000)(random);
    ByteMix mix;
    mix.line_feeds = std::uniform_int_distribution<int>(0, 1000)(random);
    const std::string source = RandomText(random, size, mix);
    ASSERT_EQ(Write(source), static_cast<std::int32_t>(size));
    ASSERT_EQ(os.SizesOf(FakeCall::WriteBytes), ReferencePasses(source)) << "round " << round;
    // Closed and nulled so the next round's Open starts fresh and TearDown finds nothing left
    // open.
    ASSERT_EQ(CloseTextStream(stream), 0);
    stream = nullptr;
  }
}

// `rule` scripts the platform's WriteBytes and `type` is the file kind given to Open. `result` is
// WriteText's expected return, and `file_bytes` is how many bytes reached the file.
struct WriteFailure {
  const char* name;
  std::string source;
  FakeRule rule;
  std::uint32_t type;
  std::int32_t result;
  std::size_t file_bytes;
};

class WriteFailureTest : public TextModeTest, public testing::WithParamInterface<WriteFailure> {};

// Both the result and the stored bytes are checked, since a short or failed pass ends the whole
// write there.
TEST_P(WriteFailureTest, ResultAndWhatReachedTheFile) {
  Open("", GetParam().type);
  os.Script(GetParam().rule);
  EXPECT_EQ(Write(GetParam().source), GetParam().result);
  EXPECT_EQ(os.bytes.size(), GetParam().file_bytes);
}

const std::string kLetters(6000, 'a');  // passes of 5119 and 881

// A result is bytes written less all LFs staged: a short first pass of 100 over 2560 LFs returns
// 100 - 2560. A failed second pass still returns the first pass's 5119. With nothing written, the
// result is -1, except 0 for a character device refused a source starting with 1A and no platform
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailureTest,
    testing::Values(
        WriteFailure{
            "FirstPassFails",
            kLetters,
            {.call = FakeCall::WriteBytes, .mode = FakeMode::Fail, .error = kFakeErrorDiskFull},
            kFileTypeDisk,
            -1,
            0},
        WriteFailure{"SecondPassFails",
                     kLetters,
                     {.call = FakeCall::WriteBytes,
                      .nth = 2,
                      .mode = FakeMode::Fail,
                      .error = kFakeErrorDiskFull},
                     kFileTypeDisk,
                     5119,
                     5119},
        WriteFailure{"FirstPassShortStopsThere",
                     kLetters,
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Short, .amount = 100},
                     kFileTypeDisk,
                     100,
                     100},
        // The LFs staged so far come off the written total, even those not written.
        WriteFailure{"ShortPassOfLfs",
                     std::string(2560, '\n') + "a",
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Short, .amount = 100},
                     kFileTypeDisk,
                     100 - 2560,
                     100},
        WriteFailure{"NothingWrittenWithoutError",
                     kLetters,
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Zero},
                     kFileTypeDisk,
                     -1,
                     0},
        WriteFailure{"DeviceRefusingAMark",
                     "\x1A"
                     "a",
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Zero},
                     kFileTypeChar,
                     0,
                     0},
        WriteFailure{"DeviceRefusingALetter",
                     "a\x1A",
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Zero},
                     kFileTypeChar,
                     -1,
                     0},
        WriteFailure{"DiskRefusingAMark",
                     "\x1A",
                     {.call = FakeCall::WriteBytes, .mode = FakeMode::Zero},
                     kFileTypeDisk,
                     -1,
                     0},
        WriteFailure{
            "DeviceFailingOnAMark",
            "\x1A",
            {.call = FakeCall::WriteBytes, .mode = FakeMode::Fail, .error = kFakeErrorAccessDenied},
            kFileTypeChar,
            -1,
            0}),
    ByName());

}  // namespace
