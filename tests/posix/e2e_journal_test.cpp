// The rollback journal (FILLTEMPLATE_JOURNAL=on) with the real program on
// the real file system. A journaled fill killed by SIGKILL, which no
// program can catch, at each write of the file and of its journal and at
// each sync, cut and removal between them (strace sends the signal as the
// call begins) is put back or finished by the next fill, with the setting
// or without it, and so is a fill killed while it recovers; a write or
// sync that fails (strace's error injection) is put back in the same run.
// Whatever else lies under the journal's name is refused with both left as
// they are, or, when it never held, removed before the fill goes on. A
// journal that cannot be made refuses the fill and leaves nothing behind.
// Each run's report line is checked whole where its words are the
// program's own, up to the system's message where they are not.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/posix/run_program_posix.h"
#include "tests/support/posix/traced_run.h"
#include "tests/support/real_files.h"
#include "tests/support/run_program.h"
#include "tests/support/small_disk_fixture.h"
#include "tests/support/utf16_model.h"

namespace {

std::string JournalOf(const std::string& file) { return file + ".filltemplate-journal"; }

// The program's settings for the runs it starts from this process, taken
// away again at the end of the scope.
class ScopedSettings {
 public:
  explicit ScopedSettings(const RunSettings& settings) : settings_(settings) {
    for (const auto& [name, value] : settings_) SetEnvironment(name, value);
  }
  ~ScopedSettings() {
    for (const auto& setting : settings_) SetEnvironment(setting.first, "");
  }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  RunSettings settings_;
};

// The report line of a fill that went through, with what recovery did.
std::string FilledLine(const std::string& file, std::size_t bytes, const std::string& note) {
  return "filltemplate: " + file + ": filled (0): written: " + std::to_string(bytes) + " bytes" +
         note;
}

// Numbered lines with no directive in them, so that no stretch of the file
// repeats another: a fill that shifts them never finds its output in place
// by chance. A few MiB take several of the program's writes.
std::string ByteLines() {
  std::string lines;
  for (int i = 0; i < 80000; ++i) {
    lines += "line " + std::to_string(i) +
             " of the text, Gr\xC3\xBC\xC3\x9F"
             "e\r\n";
  }
  return lines;
}
std::u16string UnitLines() {
  std::u16string lines;
  for (int i = 0; i < 40000; ++i) {
    const std::string number = std::to_string(i);
    lines += u"line " + std::u16string(number.begin(), number.end()) +
             u" of the text, Gr\u00FC\u00DFe\r\n";
  }
  return lines;
}

constexpr char kNextValue[] = "next";

// A fill to kill, and what the file holds after it and after the next.
struct FillKind {
  std::string name;
  std::string encoding;  // FILLTEMPLATE_ENCODING, or "" for the default
  std::string before;    // the template in the file
  std::string value;     // the killed fill's value
  std::string filled;    // what that fill makes of the file: no directive is left in it
  std::string refilled;  // what a fill with kNextValue makes of the template
  bool shrinks = false;
};

FillKind ByteKind(const std::string& name, const std::string& encoding,
                  const std::string& directive, const std::string& value,
                  const std::string& value_bytes, bool shrinks) {
  static const std::string lines = ByteLines();
  return {name,
          encoding,
          "v=" + directive + "\r\n" + lines,
          value,
          "v=" + value_bytes + "\r\n" + lines,
          std::string("v=") + kNextValue + "\r\n" + lines,
          shrinks};
}

FillKind UnitKind(const std::string& name, ModelByteOrder order, const std::u16string& directive,
                  const std::string& value, const std::u16string& value_units, bool shrinks) {
  static const std::u16string lines = UnitLines();
  return {name,
          "utf-16",
          Utf16File(u"v=" + directive + u"\r\n" + lines, order),
          value,
          Utf16File(u"v=" + value_units + u"\r\n" + lines, order),
          Utf16File(u"v=next\r\n" + lines, order),
          shrinks};
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}
std::u16string Repeated(const std::u16string& piece, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Fills that grow the file (a long value at its start shifts all that
// follows) and that shrink it (a value shorter than its directive), over
// bytes, UTF-8 and both orders of UTF-16: each block after the value
// changes.
std::vector<FillKind> Kinds() {
  const std::string euros = Repeated("\xE2\x82\xAC", 2000);
  const std::u16string euro_units = Repeated(u"\u20AC", 2000);
  return {
      ByteKind("BytesGrow", "", "%S", std::string(5000, 'g'), std::string(5000, 'g'), false),
      ByteKind("BytesShrink", "", "%ls", "\xC3\xA9", "\xE9", true),  // Latin-1's one byte
      ByteKind("Utf8Grow", "utf-8", "%S", euros, euros, false),
      ByteKind("Utf8Shrink", "utf-8", "%ls", "\xC3\xA9", "\xC3\xA9", true),
      UnitKind("Utf16LittleGrow", ModelByteOrder::Little, u"%S", euros, euro_units, false),
      UnitKind("Utf16LittleShrink", ModelByteOrder::Little, u"%ls", "\xC3\xA9", u"\u00E9", true),
      UnitKind("Utf16BigGrow", ModelByteOrder::Big, u"%S", euros, euro_units, false),
      UnitKind("Utf16BigShrink", ModelByteOrder::Big, u"%ls", "\xC3\xA9", u"\u00E9", true),
  };
}

// A failing row's name, rather than its bytes.
void PrintTo(const FillKind& kind, std::ostream* out) { *out << kind.name; }

// What a kill leaves for the next fill to find.
enum class Left : std::uint8_t {
  RolledBack,  // a whole journal and a file part written (or not at all): put back
  Finished,    // a whole journal and the whole output: finished
  Discarded,   // a journal never made durable and the file untouched: removed
  Committed,   // the journal already gone: the fill is done
};

// Where strace stops the fill: the `nth` of `calls` on the file, on its
// journal or on their folder (the journal's creation and removal go
// through the folder's descriptor).
enum class On : std::uint8_t { File, Journal, Folder };
struct KillPoint {
  std::string name;
  On on;
  std::string calls;
  int nth;
  Left left;
  bool untouched = false;  // the kill comes before the file's first change
};

const char kWrites[] = "write,pwrite64";

// Which of `count` writes to stop at: each of a dozen, or else the first
// three, one halfway and the last two (a big-endian file's journal is
// written through a small staging area, in hundreds of writes).
std::vector<int> WritesToStopAt(int count) {
  std::vector<int> writes;
  for (int n = 1; n <= count; ++n) {
    if (count <= 12 || n <= 3 || n == count / 2 || n >= count - 1) writes.push_back(n);
  }
  return writes;
}

// The writes of the file and of the journal, and each sync, the cut and
// the journal's removal, in the order a fill makes them.
std::vector<KillPoint> KillPoints(int journal_writes, int file_writes, bool shrinks) {
  std::vector<KillPoint> points;
  for (const int n : WritesToStopAt(journal_writes)) {
    points.push_back(
        {"journal write " + std::to_string(n), On::Journal, kWrites, n, Left::Discarded, true});
  }
  points.push_back(
      {"journal's sync before its header", On::Journal, "fsync", 1, Left::Discarded, true});
  points.push_back(
      {"journal's sync after its header", On::Journal, "fsync", 2, Left::RolledBack, true});
  points.push_back(
      {"folder's sync of the journal", On::Folder, "fsync", 1, Left::RolledBack, true});
  for (const int n : WritesToStopAt(file_writes)) {
    points.push_back({"file write " + std::to_string(n), On::File, kWrites, n, Left::RolledBack});
  }
  if (shrinks) points.push_back({"file's cut", On::File, "ftruncate", 1, Left::Finished});
  points.push_back({"file's sync", On::File, "fsync", 1, Left::Finished});
  points.push_back({"journal's removal", On::Folder, "unlinkat", 1, Left::Finished});
  points.push_back({"folder's sync of the removal", On::Folder, "fsync", 2, Left::Committed});
  return points;
}

class KilledJournaledFill : public ::testing::TestWithParam<FillKind> {
 protected:
  void SetUp() override {
    const std::string why = WhyNoStrace();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  RunSettings Journaled() const {
    RunSettings settings = {{"FILLTEMPLATE_JOURNAL", "on"}};
    if (!GetParam().encoding.empty())
      settings.push_back({"FILLTEMPLATE_ENCODING", GetParam().encoding});
    return settings;
  }

  std::string PathOf(On on) const {
    return on == On::File ? file : on == On::Journal ? journal : dir.path();
  }

  // The calls of one uninterrupted journaled fill on `path`; the fill
  // must make the filled file and take its journal away.
  int CallsOfAFill(const std::string& path, const std::string& calls) {
    WriteFileBytes(file, GetParam().before);
    const std::string trace = dir.File("calls.trace");
    std::vector<std::string> command = StraceLogCommand(path, calls, trace);
    command.insert(command.end(), {ProgramPath(), file, GetParam().value});
    const Ended ended = RunQuietly(command, Journaled());
    EXPECT_FALSE(ended.by_signal);
    EXPECT_EQ(ended.number, 0);
    EXPECT_TRUE(ReadFileBytes(file) == GetParam().filled) << "not the filled template";
    EXPECT_FALSE(FileExists(journal));
    const std::string lines = ReadFileBytes(trace);
    RemoveFile(trace);
    return CallsIn(lines, "write") + CallsIn(lines, "pwrite64");
  }

  // The writes of `path` in the journaled fill of the file as it is, with
  // kNextValue; the file is left as that fill leaves it.
  int TracedWrites(const std::string& path) {
    const std::string trace = dir.File("calls.trace");
    std::vector<std::string> command = StraceLogCommand(path, kWrites, trace);
    command.insert(command.end(), {ProgramPath(), file, kNextValue});
    RunQuietly(command, Journaled());
    const std::string lines = ReadFileBytes(trace);
    RemoveFile(trace);
    return CallsIn(lines, "write") + CallsIn(lines, "pwrite64");
  }

  // Kills the journaled fill at `point`, and checks what it left.
  void Kill(const KillPoint& point) {
    const FillKind& kind = GetParam();
    RemoveFile(journal);  // one a failed check left
    WriteFileBytes(file, kind.before);
    std::vector<std::string> command =
        StraceCommand(PathOf(point.on), point.calls, "KILL", point.nth);
    command.insert(command.end(), {ProgramPath(), file, kind.value});
    const Ended ended = RunQuietly(command, Journaled());
    EXPECT_TRUE(ended.by_signal) << "the fill was not stopped there";
    EXPECT_EQ(ended.number, SIGKILL);
    EXPECT_EQ(FileExists(journal), point.left != Left::Committed);
    const std::string now = ReadFileBytes(file);
    if (point.untouched) {
      EXPECT_TRUE(now == kind.before) << "the file changed before its journal was made";
    }
    if (point.left == Left::Finished) {
      EXPECT_TRUE(now.compare(0, kind.filled.size(), kind.filled) == 0)
          << "the file does not begin with the output";
    }
    if (point.left == Left::Committed) {
      EXPECT_TRUE(now == kind.filled) << "not the fill's output";
    }
  }

  // The next fill, with the setting or without it: recovery's work, then
  // the fill with kNextValue, and no journal left.
  void Recover(const KillPoint& point, bool journaled) {
    const FillKind& kind = GetParam();
    RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
    if (!kind.encoding.empty()) settings.push_back({"FILLTEMPLATE_ENCODING", kind.encoding});
    if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
    const ScopedSettings scope(settings);
    const ProgramRun run = RunProgram({file, kNextValue});
    const bool put_back = point.left == Left::RolledBack || point.left == Left::Discarded;
    const std::string& expected = put_back ? kind.refilled : kind.filled;
    const std::string note = point.left == Left::RolledBack ? "; journal: rolled back"
                             : point.left == Left::Finished ? "; journal: finished"
                                                            : "";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, FilledLine(file, expected.size(), note) + "\n");
    EXPECT_TRUE(ReadFileBytes(file) == expected)
        << (put_back ? "not the template filled anew" : "not the killed fill's output");
    EXPECT_FALSE(FileExists(journal)) << "a journal was left";
  }

  ScratchDir dir;
  std::string file = dir.File("template.txt");
  std::string journal = JournalOf(file);
};

// SIGKILL at every write and step of a journaled fill; the next fill, with
// and without the setting, finds the file as it was or as the fill made it,
// and fills it.
TEST_P(KilledJournaledFill, NextFillPutsBackOrFinishesAndFills) {
  const int journal_writes = CallsOfAFill(journal, kWrites);
  const int file_writes = CallsOfAFill(file, kWrites);
  ASSERT_GE(journal_writes, 3) << "the journal should take several writes";
  ASSERT_GE(file_writes, 3) << "the fill should take several writes";
  for (const KillPoint& point : KillPoints(journal_writes, file_writes, GetParam().shrinks)) {
    for (const bool journaled : {false, true}) {
      SCOPED_TRACE("killed at the " + point.name + ", the next fill " +
                   (journaled ? "journaled" : "without the setting"));
      Kill(point);
      Recover(point, journaled);
    }
  }
}

// A fill killed while it recovers (or, journaled, while it then fills):
// the journal stays until recovery's work is durable, so the fill after it
// finds the file as recovery, or the fill it killed, can put right.
// Recovery works on the file's bytes whatever its encoding: a byte fill
// that grows and one that shrinks, and a swapped UTF-16 one, show it all.
class KilledRecovery : public KilledJournaledFill {};

std::vector<FillKind> RecoveryKinds() {
  std::vector<FillKind> kinds;
  for (const FillKind& kind : Kinds()) {
    if (kind.name == "BytesGrow" || kind.name == "BytesShrink" || kind.name == "Utf16BigGrow") {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

TEST_P(KilledRecovery, KillDuringRecoveryIsRecoveredByTheFillAfter) {
  const FillKind& kind = GetParam();
  const int file_writes = CallsOfAFill(file, kWrites);
  ASSERT_GE(file_writes, 3);
  // The last write, which leaves the file's end past the original's
  // written over; and the sync, which leaves the whole output.
  const KillPoint firsts[] = {
      {"last file write", On::File, kWrites, file_writes, Left::RolledBack},
      {"file's sync", On::File, "fsync", 1, Left::Finished},
  };
  for (const KillPoint& first : firsts) {
    Kill(first);
    const int recovery_writes = TracedWrites(file);
    std::vector<KillPoint> seconds;
    for (const int n : WritesToStopAt(recovery_writes)) {
      seconds.push_back({"write " + std::to_string(n), On::File, kWrites, n, Left::RolledBack});
    }
    for (const int n : {1, 2}) {
      seconds.push_back({"cut " + std::to_string(n), On::File, "ftruncate", n, Left::RolledBack});
      seconds.push_back({"sync " + std::to_string(n), On::File, "fsync", n, Left::RolledBack});
      seconds.push_back(
          {"journal's removal " + std::to_string(n), On::Folder, "unlinkat", n, Left::RolledBack});
    }
    for (const int n : {1, 2, 3}) {
      seconds.push_back(
          {"folder's sync " + std::to_string(n), On::Folder, "fsync", n, Left::RolledBack});
    }
    // Recovery puts back the template, then the fill fills it anew; or
    // finds the output, which has no directive left.
    const std::string& expected = first.left == Left::RolledBack ? kind.refilled : kind.filled;
    for (const KillPoint& second : seconds) {
      for (const bool journaled : {true, false}) {
        SCOPED_TRACE("first killed at the " + first.name + ", then the " +
                     (journaled ? "journaled" : "plain") + " recovering fill at its " +
                     second.name);
        Kill(first);
        RunSettings settings = journaled ? Journaled() : RunSettings{};
        if (!journaled && !kind.encoding.empty()) {
          settings.push_back({"FILLTEMPLATE_ENCODING", kind.encoding});
        }
        std::vector<std::string> command =
            StraceCommand(PathOf(second.on), second.calls, "KILL", second.nth);
        command.insert(command.end(), {ProgramPath(), file, kNextValue});
        const Ended ended = RunQuietly(command, settings);
        const bool plain_fill_killed_after_recovery =
            !journaled && ended.by_signal && !FileExists(journal);
        if (plain_fill_killed_after_recovery) continue;  // no journal promised that fill's file

        const ScopedSettings scope(kind.encoding.empty()
                                       ? RunSettings{}
                                       : RunSettings{{"FILLTEMPLATE_ENCODING", kind.encoding}});
        const ProgramRun run = RunProgram({file, kNextValue});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(ReadFileBytes(file) == expected) << "the file is not put right";
        EXPECT_FALSE(FileExists(journal)) << "a journal was left";
      }
    }
  }
}

// A write, a sync or the journal's removal that fails under the setting
// puts the file back in the same run, to its modification time, and
// refuses; when the writes that put it back fail too, the journal stays
// and the next fill puts the file back.
TEST_P(KilledJournaledFill, FailedWriteOrSyncIsPutBackInTheSameRun) {
  const FillKind& kind = GetParam();
  const int file_writes = CallsOfAFill(file, kWrites);
  ASSERT_GE(file_writes, 3);
  struct Failure {
    std::string name;
    On on;
    std::string calls;
    std::string action;
    std::string when;
    int status;
    std::string words;  // after "filltemplate: FILE: "
    std::string end;    // the line's end
  };
  const std::string rolled_back = "(errno 5); journal: rolled back\n";
  const std::string write_failed = "refused (1): write: a write failed at byte ";
  std::vector<Failure> failures;
  for (const int n : WritesToStopAt(file_writes)) {
    failures.push_back({"write " + std::to_string(n), On::File, kWrites, "error=EIO",
                        std::to_string(n), 1, write_failed, rolled_back});
  }
  failures.push_back({"write 2, no room", On::File, kWrites, "error=ENOSPC", "2", 1, write_failed,
                      "(errno 28); journal: rolled back\n"});
  failures.push_back({"file's sync", On::File, "fsync", "error=EIO", "1", 1,
                      "refused (1): journal: the journal's work could not be done: ", rolled_back});
  failures.push_back({"journal's removal", On::Folder, "unlinkat", "error=EIO", "1", 1,
                      "refused (1): journal: the journal's work could not be done: ", rolled_back});
  failures.push_back({"write 2 and every write after", On::File, kWrites, "error=EIO", "2+", 2,
                      "damaged (2): write: a write failed at byte ",
                      "(errno 5); journal: kept, and the next fill of the file puts it back as it "
                      "was\n"});
  const std::string log = dir.File("report.log");
  for (const Failure& failure : failures) {
    SCOPED_TRACE("failed at the " + failure.name);
    RemoveFile(journal);
    WriteFileBytes(file, kind.before);
    SetOldModifiedTime(file);
    const std::int64_t time_before = ModifiedTime(file);
    std::vector<std::string> command =
        StraceInjectCommand(PathOf(failure.on), failure.calls, failure.action, failure.when);
    command.insert(command.end(), {ProgramPath(), file, kind.value});
    RunSettings settings = Journaled();
    settings.push_back({"FILLTEMPLATE_REPORT", log});
    const Ended ended = RunQuietly(command, settings);
    EXPECT_FALSE(ended.by_signal);
    EXPECT_EQ(ended.number, failure.status);
    const std::string line = ReadFileBytes(log);
    RemoveFile(log);
    EXPECT_EQ(line.rfind("filltemplate: " + file + ": " + failure.words, 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(failure.end)) << line;
    if (failure.status == 1) {
      EXPECT_TRUE(ReadFileBytes(file) == kind.before) << "the file was not put back";
      EXPECT_EQ(ModifiedTime(file), time_before) << "the time was not put back";
      EXPECT_FALSE(FileExists(journal)) << "a journal was left";
      continue;
    }
    ASSERT_TRUE(FileExists(journal)) << "the journal that would put the file back is gone";
    Recover({"", On::File, "", 0, Left::RolledBack}, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Fills, KilledJournaledFill, ::testing::ValuesIn(Kinds()), ByName());
INSTANTIATE_TEST_SUITE_P(Fills, KilledRecovery, ::testing::ValuesIn(RecoveryKinds()), ByName());

// What lies under a name: its kind, mode and owner, and a file's bytes or
// a link's target. Compared before and after a run that must leave it.
struct Look {
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  std::string content;
  bool operator==(const Look&) const = default;
};

Look LookAt(const std::string& path) {
  Look look;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return look;
  look.exists = true;
  look.mode = status.st_mode;
  look.owner = status.st_uid;
  if (S_ISREG(status.st_mode)) look.content = ReadFileBytes(path);
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    if (size > 0) look.content.assign(target, static_cast<std::size_t>(size));
  }
  return look;
}

std::string RefusedLine(const std::string& file, const std::string& words) {
  return "filltemplate: " + file + ": refused (1): journal: " + words;
}

// The refusals' words, as the report gives them.
const char kNotRegular[] =
    "a link, folder or other file that is no journal has the journal's name; nothing was changed";
const char kNotOwned[] = "the journal's name is another user's file; nothing was changed";
const char kOpenToOthers[] =
    "the journal may be read or written by other users, so it is not trusted; nothing was changed";
const char kNotAJournal[] = "a file that is no journal has the journal's name; nothing was changed";
const char kOtherFile[] =
    "the journal beside the file was written for another file; nothing was changed";
const char kEdited[] =
    "the file was changed since a fill stopped half-way, so it is not put back; keep what you "
    "need of it, then remove the journal";
const char kCannotMake[] = "the journal cannot be made beside the file: ";

// A small template of a few blocks, and its fill with kNextValue.
const std::string kLines = [] {
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "key" + std::to_string(i) + " = some value\r\n";
  return lines;
}();
const std::string kSmallTemplate = "v=%S\r\n" + kLines;
const std::string kSmallFilled = std::string("v=") + kNextValue + "\r\n" + kLines;

// Bytes that look like nothing in particular, the same on every run.
std::string Scrambled(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x2545F491;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  bytes[0] = 'x';  // not the magic's first byte
  return bytes;
}

std::string MagicThen(const std::string& rest) { return std::string("FTJour\r\n") + rest; }

// Where a hostile name is planted: the file, its journal's name, another
// file beside them, and, where strace could make them, whole journals of
// the file (killed with its journal durable and the file not yet touched)
// and of the other file.
struct Scene {
  std::string file;
  std::string journal;
  std::string other;
  std::string whole;
  std::string others_whole;
};

void PlantFile(const std::string& path, const std::string& bytes, mode_t mode) {
  WriteFileBytes(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// What is planted under the journal's name, and what a fill then does.
struct Planted {
  const char* name;
  std::function<void(const Scene&)> plant;
  const char* refusal;  // the refusal's words; null when the name is removed and the fill goes on
};

class HostileJournal : public ::testing::Test {
 protected:
  // Each row, for a fill without the setting and for a journaled one.
  void Check(const std::vector<Planted>& rows) {
    for (const Planted& row : rows) {
      for (const bool journaled : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (journaled ? ", journaled" : ", without the setting"));
        std::filesystem::remove_all(scene.journal);
        WriteFileBytes(scene.file, kSmallTemplate);
        WriteFileBytes(scene.other, "someone's own file\n");
        SetOldModifiedTime(scene.file);
        row.plant(scene);
        const std::string before = ReadFileBytes(scene.file);
        const std::int64_t time_before = ModifiedTime(scene.file);
        const Look planted = LookAt(scene.journal);
        const Look other = LookAt(scene.other);
        ASSERT_TRUE(planted.exists);

        const ProgramRun run = Fill(journaled);
        EXPECT_EQ(LookAt(scene.other), other) << "the other file was touched";
        if (row.refusal != nullptr) {
          EXPECT_EQ(run.status, 1);
          EXPECT_EQ(run.output, RefusedLine(scene.file, row.refusal) + "\n");
          EXPECT_TRUE(ReadFileBytes(scene.file) == before) << "the refused fill changed the file";
          EXPECT_EQ(ModifiedTime(scene.file), time_before);
          EXPECT_EQ(LookAt(scene.journal), planted) << "what had the journal's name changed";
        } else {
          EXPECT_EQ(run.status, 0);
          EXPECT_EQ(run.output, FilledLine(scene.file, kSmallFilled.size(), "") + "\n");
          EXPECT_EQ(ReadFileBytes(scene.file), kSmallFilled);
          EXPECT_FALSE(LookAt(scene.journal).exists) << "the journal that never held was left";
        }
      }
    }
  }

  ProgramRun Fill(bool journaled) {
    RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
    if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
    const ScopedSettings scope(settings);
    return RunProgram({scene.file, kNextValue});
  }

  // A whole journal of a fill of `path`: the fill killed as it syncs the
  // journal's header, the file not yet touched; the journal is taken away.
  static std::string WholeJournalOf(const std::string& path) {
    WriteFileBytes(path, kSmallTemplate);
    std::vector<std::string> command = StraceCommand(JournalOf(path), "fsync", "KILL", 2);
    command.insert(command.end(), {ProgramPath(), path, "killed"});
    const Ended ended = RunQuietly(command, {{"FILLTEMPLATE_JOURNAL", "on"}});
    EXPECT_TRUE(ended.by_signal && ended.number == SIGKILL);
    EXPECT_TRUE(ReadFileBytes(path) == kSmallTemplate);
    if (!FileExists(JournalOf(path))) return "";
    std::string bytes = ReadFileBytes(JournalOf(path));
    RemoveFile(JournalOf(path));
    return bytes;
  }

  // Makes the whole journals of the scene, or says why it cannot.
  std::string MakeWholeJournals() {
    std::string why = WhyNoStrace();
    if (!why.empty()) return why + ": no whole journal can be made";
    scene.whole = WholeJournalOf(scene.file);
    scene.others_whole = WholeJournalOf(scene.other);
    return scene.whole.empty() || scene.others_whole.empty() ? "no whole journal was made" : "";
  }

  ScratchDir dir;
  Scene scene{dir.File("settings.ini"), JournalOf(dir.File("settings.ini")), dir.File("other.txt"),
              "", ""};
};

// Whatever is not a journal of this user's, or of the file's owner, for
// the file alone: each refused, with the file and the name left as they
// are; and what a journal's first write can leave, removed.
TEST_F(HostileJournal, NamesThatAreNoJournalAreRefusedOrRemoved) {
  const std::vector<Planted> rows = {
      {"LinkToAnotherFile",
       [](const Scene& s) { ASSERT_EQ(symlink(s.other.c_str(), s.journal.c_str()), 0); },
       kNotRegular},
      {"LinkToNowhere", [](const Scene& s) { ASSERT_EQ(symlink("missing", s.journal.c_str()), 0); },
       kNotRegular},
      {"Fifo", [](const Scene& s) { ASSERT_EQ(mkfifo(s.journal.c_str(), 0600), 0); }, kNotRegular},
      {"Folder", [](const Scene& s) { ASSERT_EQ(mkdir(s.journal.c_str(), 0700), 0); }, kNotRegular},
      {"OpenToTheGroup",
       [](const Scene& s) { PlantFile(s.journal, MagicThen(std::string(504, '\0')), 0640); },
       kOpenToOthers},
      {"WritableByAll",
       [](const Scene& s) { PlantFile(s.journal, MagicThen(std::string(504, '\0')), 0666); },
       kOpenToOthers},
      {"Garbled", [](const Scene& s) { PlantFile(s.journal, Scrambled(4096), 0600); },
       kNotAJournal},
      {"OneByteNotTheMagic", [](const Scene& s) { PlantFile(s.journal, "x", 0600); }, kNotAJournal},
      {"Empty", [](const Scene& s) { PlantFile(s.journal, "", 0600); }, nullptr},
      // The magic, the journal's first write, never reached the disk.
      {"FirstBlockOfZeros",
       [](const Scene& s) { PlantFile(s.journal, std::string(512, '\0') + Scrambled(100), 0600); },
       nullptr},
      {"TornMagic", [](const Scene& s) { PlantFile(s.journal, "FTJo", 0600); }, nullptr},
      {"MagicAndNoHeader",
       [](const Scene& s) { PlantFile(s.journal, MagicThen(std::string(504, '\0')), 0600); },
       nullptr},
      {"MagicThenGarbage",
       [](const Scene& s) { PlantFile(s.journal, MagicThen(Scrambled(2000)), 0600); }, nullptr},
  };
  Check(rows);
}

// Whole journals that do not fit, found by the file's next fill: one
// written for another file, one over a file edited since, one behind a
// link; and whole ones cut short or changed, which never held.
TEST_F(HostileJournal, WholeJournalsThatDoNotFitAreRefusedOrRemoved) {
  const std::string why = MakeWholeJournals();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::vector<Planted> rows = {
      {"AnotherFilesJournal", [](const Scene& s) { PlantFile(s.journal, s.others_whole, 0600); },
       kOtherFile},
      {"FileEditedSince",
       [](const Scene& s) {
         PlantFile(s.journal, s.whole, 0600);
         WriteFileBytes(s.file, "w" + kSmallTemplate.substr(1));
       },
       kEdited},
      {"LinkToAWholeJournal",
       [](const Scene& s) {
         PlantFile(s.other, s.whole, 0600);
         ASSERT_EQ(symlink(s.other.c_str(), s.journal.c_str()), 0);
       },
       kNotRegular},
      {"WholeJournalOpenToOthers", [](const Scene& s) { PlantFile(s.journal, s.whole, 0644); },
       kOpenToOthers},
      {"Truncated",
       [](const Scene& s) { PlantFile(s.journal, s.whole.substr(0, s.whole.size() - 100), 0600); },
       nullptr},
      {"OneByteLonger", [](const Scene& s) { PlantFile(s.journal, s.whole + "x", 0600); }, nullptr},
      {"BrokenHeader",
       [](const Scene& s) {
         std::string bytes = s.whole;
         bytes[40] = static_cast<char>(bytes[40] ^ 0x10);  // in the file's length
         PlantFile(s.journal, bytes, 0600);
       },
       nullptr},
      {"BrokenBody",
       [](const Scene& s) {
         std::string bytes = s.whole;
         bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
         PlantFile(s.journal, bytes, 0600);
       },
       nullptr},
  };
  Check(rows);
}

// A journal owned by neither the running user nor the file's owner is
// someone else's, planted where they may write: refused. One of the file's
// owner is taken, by root too, and puts the file back.
TEST_F(HostileJournal, AnotherUsersJournalIsRefusedAndTheOwnersIsTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const std::string why = MakeWholeJournals();
  if (!why.empty()) GTEST_SKIP() << why;
  Check({{"OwnedByAnotherUser",
          [](const Scene& s) {
            PlantFile(s.journal, s.whole, 0600);
            ASSERT_EQ(chown(s.journal.c_str(), 54321, 54321), 0);
          },
          kNotOwned}});

  for (const bool journaled : {false, true}) {
    SCOPED_TRACE(journaled ? "journaled" : "without the setting");
    WriteFileBytes(scene.file, kSmallTemplate);
    ASSERT_EQ(chown(scene.file.c_str(), 65534, 65534), 0);
    PlantFile(scene.journal, scene.whole, 0600);
    ASSERT_EQ(chown(scene.journal.c_str(), 65534, 65534), 0);
    const ProgramRun run = Fill(journaled);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              FilledLine(scene.file, kSmallFilled.size(), "; journal: rolled back") + "\n");
    EXPECT_EQ(ReadFileBytes(scene.file), kSmallFilled);
    EXPECT_FALSE(FileExists(scene.journal));
    ASSERT_EQ(chown(scene.file.c_str(), 0, 0), 0);
  }
}

// A file whose journal's name would be longer than a name may be: filled
// without the setting, refused with it, and nothing made.
TEST_F(HostileJournal, JournalNameTooLongRefusesOnlyAJournaledFill) {
  const std::string file = dir.File(std::string(NAME_MAX - 12, 'n') + ".ini");
  for (const bool journaled : {true, false}) {
    SCOPED_TRACE(journaled ? "journaled" : "without the setting");
    WriteFileBytes(file, kSmallTemplate);
    RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
    if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
    const ScopedSettings scope(settings);
    const ProgramRun run = RunProgram({file, kNextValue});
    if (journaled) {
      EXPECT_EQ(run.status, 1);
      const std::string line = RefusedLine(file, kCannotMake);
      EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
      EXPECT_TRUE(run.output.ends_with("(errno 36)\n")) << run.output;  // ENAMETOOLONG
      EXPECT_TRUE(ReadFileBytes(file) == kSmallTemplate);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, FilledLine(file, kSmallFilled.size(), "") + "\n");
      EXPECT_EQ(ReadFileBytes(file), kSmallFilled);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << "something besides the file was left";
  }
}

// A file-size limit that the output keeps under but the journal, which
// holds the original and the output's checksums, would pass: refused
// before any change, nothing left; the same fill without the setting goes
// through under the limit.
TEST_F(HostileJournal, FileSizeLimitBelowTheJournalRefusesAJournaledFill) {
  const std::string& file = scene.file;
  ChildSetup limited;
  limited.file_size_limit = static_cast<std::int64_t>(kSmallTemplate.size()) + 64;
  for (const bool journaled : {true, false}) {
    SCOPED_TRACE(journaled ? "journaled" : "without the setting");
    WriteFileBytes(file, kSmallTemplate);
    SetOldModifiedTime(file);
    const std::int64_t time_before = ModifiedTime(file);
    RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
    if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
    const ScopedSettings scope(settings);
    const ProgramRun run = RunProgramWith({file, kNextValue}, limited);
    if (journaled) {
      EXPECT_EQ(run.status, 1);
      const bool no_room =
          run.output.rfind("filltemplate: " + file + ": refused (1): no-room: ", 0) == 0;
      const bool no_journal = run.output.rfind(RefusedLine(file, kCannotMake), 0) == 0;
      EXPECT_TRUE(no_room || no_journal) << run.output;
      EXPECT_TRUE(run.output.ends_with("(errno 27)\n")) << run.output;  // EFBIG
      EXPECT_TRUE(ReadFileBytes(file) == kSmallTemplate) << "the refused fill changed the file";
      EXPECT_EQ(ModifiedTime(file), time_before);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, FilledLine(file, kSmallFilled.size(), "") + "\n");
      EXPECT_EQ(ReadFileBytes(file), kSmallFilled);
    }
    EXPECT_FALSE(LookAt(scene.journal).exists) << "the journal was left";
  }
}

// A user who may write the file but not its folder: a journaled fill is
// refused before any change and leaves nothing; without the setting the
// fill goes through.
TEST_F(HostileJournal, FolderTheUserMayNotWriteRefusesAJournaledFill) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/shared.ini";
  ChildSetup nobody;
  nobody.user_id = 65534;
  for (const bool journaled : {true, false}) {
    SCOPED_TRACE(journaled ? "journaled" : "without the setting");
    WriteFileBytes(file, kSmallTemplate);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    SetOldModifiedTime(file);
    const std::int64_t time_before = ModifiedTime(file);
    RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
    if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
    const ScopedSettings scope(settings);
    const ProgramRun run = RunProgramWith({file, kNextValue}, nobody);
    if (journaled) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output.rfind(RefusedLine(file, kCannotMake), 0), 0u) << run.output;
      EXPECT_TRUE(run.output.ends_with("(errno 13)\n")) << run.output;  // EACCES
      EXPECT_TRUE(ReadFileBytes(file) == kSmallTemplate) << "the refused fill changed the file";
      EXPECT_EQ(ModifiedTime(file), time_before);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, FilledLine(file, kSmallFilled.size(), "") + "\n");
      EXPECT_EQ(ReadFileBytes(file), kSmallFilled);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << "something besides the file was left";
  }
}

// A fill refused after its recovery (here for a value it cannot write)
// leaves the file as recovery left it: put back, to its modification time,
// or finished; the report says both.
TEST(JournalRecovery, RefusalAfterRecoveryLeavesTheFileAsRecoveryLeftIt) {
  const std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  const std::string file = dir.File("two-stage.ini");
  // The first fill leaves a directive for the second.
  const std::string before = "v=%S w=%%S\r\n" + kLines;
  const std::string filled = "v=killed w=%S\r\n" + kLines;
  struct Case {
    const char* name;
    std::string path;  // where strace stops the fill
    const char* calls;
    int nth;
    bool finished;
  };
  const Case cases[] = {
      {"journal durable, file untouched", JournalOf(file), "fsync", 2, false},
      {"first write of the file", file, kWrites, 1, false},
      {"file's sync", file, "fsync", 1, true},
  };
  for (const Case& c : cases) {
    for (const bool journaled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (journaled ? ", journaled" : ", without the setting"));
      WriteFileBytes(file, before);
      SetOldModifiedTime(file);
      const std::int64_t time_before = ModifiedTime(file);
      std::vector<std::string> command = StraceCommand(c.path, c.calls, "KILL", c.nth);
      command.insert(command.end(), {ProgramPath(), file, "killed"});
      const Ended ended = RunQuietly(command, {{"FILLTEMPLATE_JOURNAL", "on"}});
      EXPECT_TRUE(ended.by_signal && ended.number == SIGKILL);
      ASSERT_TRUE(FileExists(JournalOf(file)));

      RunSettings settings = {{"FILLTEMPLATE_REPORT", "-"}};
      if (journaled) settings.push_back({"FILLTEMPLATE_JOURNAL", "on"});
      const ScopedSettings scope(settings);
      const ProgramRun run = RunProgram({file, "\xE2\x82\xAC"});  // no Latin-1 byte for it
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output.rfind("filltemplate: " + file + ": refused (1): value-unit: ", 0), 0u)
          << run.output;
      const std::string note = c.finished ? "; journal: finished\n" : "; journal: rolled back\n";
      EXPECT_TRUE(run.output.ends_with(note)) << run.output;
      EXPECT_FALSE(FileExists(JournalOf(file)));
      if (c.finished) {
        EXPECT_EQ(ReadFileBytes(file), filled);
      } else {
        EXPECT_EQ(ReadFileBytes(file), before);
        EXPECT_EQ(ModifiedTime(file), time_before) << "the time was not put back";
      }
    }
  }
}

// A fill through a symbolic link keeps its journal beside the file the
// link ends at, never beside the link: a fill of the file by its own path
// finds it, and one through the link finds a journal made by the path.
TEST(JournalRecovery, JournalLiesBesideTheFileALinkEndsAt) {
  const std::string why = WhyNoStrace();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  const std::string folder = dir.File("real");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/target.ini";
  const std::string link = dir.File("link.ini");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string killed;     // the path the killed fill is given
    std::string recovered;  // the path the next fill is given
  };
  const Case cases[] = {{"killed through the link", link, file},
                        {"recovered through the link", file, link}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, kSmallTemplate);
    std::vector<std::string> command = StraceCommand(file, kWrites, "KILL", 1);
    command.insert(command.end(), {ProgramPath(), c.killed, "killed"});
    const Ended ended = RunQuietly(command, {{"FILLTEMPLATE_JOURNAL", "on"}});
    EXPECT_TRUE(ended.by_signal && ended.number == SIGKILL);
    EXPECT_TRUE(FileExists(JournalOf(file)));
    EXPECT_FALSE(LookAt(JournalOf(link)).exists) << "a journal beside the link";

    const ScopedSettings scope(RunSettings{{"FILLTEMPLATE_REPORT", "-"}});
    const ProgramRun run = RunProgram({c.recovered, kNextValue});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              FilledLine(c.recovered, kSmallFilled.size(), "; journal: rolled back") + "\n");
    EXPECT_EQ(ReadFileBytes(file), kSmallFilled);
    EXPECT_FALSE(FileExists(JournalOf(file)));
  }
}

// Journaled fills of one file at once take turns under the lock: the
// first fills it, the others find no directive left, and no journal stays.
TEST(JournalRecovery, ParallelJournaledFillsTakeTurns) {
  ScratchDir dir;
  const std::string file = dir.File("shared.ini");
  const std::vector<std::string> values = {"first", "second", "third", "fourth", "fifth"};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFileBytes(file, kSmallTemplate);
    const ScopedSettings scope(RunSettings{{"FILLTEMPLATE_JOURNAL", "on"}});
    std::vector<StartedProgram> fills;
    for (const std::string& value : values) fills.push_back(StartProgram({file, value}));
    for (StartedProgram& fill : fills) {
      const ProgramRun run = WaitForProgram(fill);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, "");
    }
    const std::string after = ReadFileBytes(file);
    bool one_of_them = false;
    for (const std::string& value : values) one_of_them |= after == "v=" + value + "\r\n" + kLines;
    EXPECT_TRUE(one_of_them) << "not one fill's output";
    EXPECT_FALSE(FileExists(JournalOf(file)));
  }
}

// Each small file system the run mounted, for a journal with no room.
class JournalOnFullDisk : public SmallDiskTest {
 protected:
  void SetUp() override {
    SmallDiskTest::SetUp();
    if (!file_.empty()) removed_.push_back(JournalOf(file_));
  }
};

// Room for the fill's output but not for its journal beside it: the
// journaled fill is refused before any change, leaves the file as it was
// to the nanosecond and nothing besides; with room made it goes through.
TEST_P(JournalOnFullDisk, NoRoomForTheJournalRefusesAndLeavesNothing) {
  std::string rest;
  for (int i = 0; rest.size() < 300000; ++i)
    rest += "key" + std::to_string(i) + " = some value\r\n";
  const std::string before = "v=%S\r\n" + rest;
  const std::string value(20000, 'b');
  WriteFileBytes(file_, before);
  SetOldModifiedTime(file_);
  const std::int64_t time_before = ModifiedTime(file_);
  const std::int64_t filled = FillUpDisk(filler_);
  ASSERT_GT(filled, 65536);
  ResizeFile(filler_, filled - 65536);  // 64 KiB: the output's growth, not a 300 KB journal

  const ScopedSettings scope({{"FILLTEMPLATE_JOURNAL", "on"}, {"FILLTEMPLATE_REPORT", "-"}});
  const ProgramRun refused = RunProgram({file_, value});
  EXPECT_EQ(refused.status, 1);
  const bool no_room =
      refused.output.rfind("filltemplate: " + file_ + ": refused (1): no-room: ", 0) == 0;
  const bool no_journal = refused.output.rfind(RefusedLine(file_, kCannotMake), 0) == 0;
  EXPECT_TRUE(no_room || no_journal) << refused.output;
  EXPECT_TRUE(ReadFileBytes(file_) == before) << "the refused fill changed the file";
  EXPECT_EQ(ModifiedTime(file_), time_before);
  EXPECT_FALSE(LookAt(JournalOf(file_)).exists) << "the journal was left";

  RemoveFile(filler_);
  const ProgramRun fits = RunProgram({file_, value});
  EXPECT_EQ(fits.status, 0) << fits.output;
  EXPECT_TRUE(ReadFileBytes(file_) == "v=" + value + "\r\n" + rest) << "not the filled template";
  EXPECT_FALSE(LookAt(JournalOf(file_)).exists) << "the journal was left";
}

INSTANTIATE_TEST_SUITE_P(Disks, JournalOnFullDisk, ::testing::ValuesIn(kSmallDisks), ByName());

}  // namespace
