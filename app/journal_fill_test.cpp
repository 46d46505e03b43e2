// The rollback journal over the scripted platform: the order of its
// writes and syncs, what recovery does with each journal a fill may find,
// the refusals, the rollback in the same run, and a crash at every call of
// a journaled fill, with every way a power loss may leave the disk,
// followed by the next fill's recovery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fill_template_file.h"
#include "app/report.h"
#include "stream/journal/journal_format.h"
#include "tests/fake_platform.h"
#include "tests/support/crash_disk.h"
#include "tests/support/sample_text.h"

namespace {

const char* const kJournalSetting = "FILLTEMPLATE_JOURNAL";

// A template of several hundred kilobytes whose output reaches the file in
// several writes: staged ones and long stretches of its own written
// straight from the buffer.
// Its one directive comes first; a `%%` closes each stretch.
std::string LongTemplate(const std::string& directive, int stretches) {
  std::string text = "head " + directive + "\r\n";
  for (int s = 0; s < stretches; ++s) {
    for (int line = 0; line < 4000; ++line) text += "line " + std::to_string(line) + " of text\r\n";
    text += "mid 100%%\r\n";
  }
  return text;
}

std::string Utf16Le(const std::string& ascii) {
  std::string units = "\xFF\xFE";
  for (char c : ascii) {
    units += c;
    units += '\0';
  }
  return units;
}

std::string Utf16Be(const std::string& ascii) {
  std::string units = "\xFE\xFF";
  for (char c : ascii) {
    units += '\0';
    units += c;
  }
  return units;
}

struct Kind {
  const char* name;
  const char* encoding;  // FILLTEMPLATE_ENCODING, or null
  std::string before;
  std::u16string value;
  std::string after;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The filled template: the directive's output, and each `%%` a `%`.
std::string Filled(const std::string& text, const std::string& directive,
                   const std::string& output) {
  return Replaced(Replaced(text, directive, output), "%%", "%");
}

// The fills the sweep runs: bytes and UTF-8 and UTF-16, growing and shrinking.
std::vector<Kind> Kinds() {
  const std::string grow = LongTemplate("%ls", 2);
  const std::string shrink = LongTemplate("%.1ls", 2);
  const std::string wide = "<" + std::string(300, 'W') + ">";
  return {
      {"bytes that grow", nullptr, grow, u"<" + std::u16string(300, u'W') + u">",
       Filled(grow, "%ls", wide)},
      {"bytes that shrink", nullptr, shrink, u"xyz", Filled(shrink, "%.1ls", "x")},
      {"UTF-8 that grows", "utf-8", grow, u"\u00e9\u4e2d",
       Filled(grow, "%ls", "\xC3\xA9\xE4\xB8\xAD")},
      {"UTF-16 little-endian", "utf-16", Utf16Le(grow), u"VALUE",
       Utf16Le(Filled(grow, "%ls", "VALUE"))},
      {"UTF-16 big-endian that shrinks", "utf-16", Utf16Be(shrink), u"xyz",
       Utf16Be(Filled(shrink, "%.1ls", "x"))},
  };
}

void Prepare(FakePlatform& os, const Kind& kind, bool journaled) {
  os.SetContent(kind.before);
  os.argument_value = kind.value;
  if (kind.encoding != nullptr) os.settings[kEncodingSetting] = Native(kind.encoding);
  if (journaled) os.settings[kJournalSetting] = Native("on");
  os.SettleDisk();
}

std::string ReportOf(FakePlatform& os) {
  os.settings[kReportSetting] = {'-'};
  FillAndReport(os);
  return os.reports.empty() ? "" : os.reports.back();
}

class JournalFill : public ::testing::Test {
 protected:
  Kind kind = Kinds()[0];
  FakePlatform os;
};

TEST_F(JournalFill, MakesTheJournalDurableBeforeTheFirstChangeAndRemovesItLast) {
  Prepare(os, kind, true);
  ASSERT_EQ(FillTemplateFile(os), ExitStatus::Filled);
  EXPECT_TRUE(os.Content() == kind.after);
  EXPECT_TRUE(os.durable_bytes == os.bytes);  // exit 0: the output is on the disk
  EXPECT_FALSE(os.journal_exists);
  EXPECT_FALSE(os.durable_journal_exists);
  EXPECT_EQ(os.journals_created, 1);
  const std::vector<std::string> steps =
      os.Trace({FakeCall::FindJournal, FakeCall::CreateJournal, FakeCall::SyncFile,
                FakeCall::SyncJournalFolder, FakeCall::Reserve, FakeCall::RemoveJournal});
  const std::vector<std::string> expected = {
      "FindJournal = 0",         // none left by a killed fill
      "CreateJournal = ok",      // the magic, then the body
      "SyncFile(journal) = ok",  // the body on the disk before its header says it is whole
      "SyncFile(journal) = ok",  // the header
      "SyncJournalFolder = ok",  // and the journal's name: now the file may change
      "Reserve(" + std::to_string(kind.after.size()) + ") = ok",
      "SyncFile(file) = ok",  // the output on the disk
      "RemoveJournal = ok",   // the commit
      "SyncJournalFolder = ok",
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(os.open_handles(), 0);
  EXPECT_EQ(os.live_allocations(), 0);
}

TEST_F(JournalFill, WritesOfTheFileEndOnBlockBoundariesButTheLast) {
  Prepare(os, kind, true);
  ASSERT_EQ(FillTemplateFile(os), ExitStatus::Filled);
  std::int64_t at = 0;
  std::int64_t file_writes = 0;
  bool journal_done = false;
  for (const FakeCallRecord& call : os.log) {
    if (call.call == FakeCall::SyncJournalFolder) journal_done = true;
    if (!journal_done || call.call != FakeCall::WriteBytes) continue;
    ++file_writes;
    at += call.result;
    if (at != static_cast<std::int64_t>(kind.after.size())) {
      EXPECT_EQ(at % 512, 0) << at;
    }
  }
  EXPECT_GE(file_writes, 3);
  EXPECT_EQ(at, static_cast<std::int64_t>(kind.after.size()));
}

TEST_F(JournalFill, WithoutTheSettingNothingIsCreatedNorSynced) {
  Prepare(os, kind, false);
  ASSERT_EQ(FillTemplateFile(os), ExitStatus::Filled);
  EXPECT_TRUE(os.Content() == kind.after);
  EXPECT_EQ(os.CountOf(FakeCall::FindJournal), 1);
  EXPECT_EQ(os.CountOf(FakeCall::CreateJournal), 0);
  EXPECT_EQ(os.CountOf(FakeCall::SyncFile), 0);
  EXPECT_EQ(os.CountOf(FakeCall::SyncJournalFolder), 0);
}

TEST_F(JournalFill, SettingTakesOnAndOffAndRefusesTheRest) {
  struct Case {
    const char* value;
    ExitStatus status;
    int journals;
  };
  const Case cases[] = {{"on", ExitStatus::Filled, 1},   {"off", ExitStatus::Filled, 0},
                        {"", ExitStatus::Filled, 0},     {"ON", ExitStatus::Refused, 0},
                        {"yes", ExitStatus::Refused, 0}, {"1", ExitStatus::Refused, 0},
                        {"on ", ExitStatus::Refused, 0}};
  for (const Case& c : cases) {
    FakePlatform run;
    Prepare(run, kind, false);
    run.settings[kJournalSetting] = Native(c.value);
    EXPECT_EQ(FillTemplateFile(run), c.status) << c.value;
    EXPECT_EQ(run.journals_created, c.journals) << c.value;
    if (c.status == ExitStatus::Refused) {
      EXPECT_EQ(run.CountOf(FakeCall::OpenExisting), 0) << c.value;  // refused before the open
      EXPECT_TRUE(run.Content() == kind.before) << c.value;
    }
  }
}

// A journal that cannot be made refuses the fill before any change, and
// leaves nothing behind.
TEST_F(JournalFill, JournalThatCannotBeMadeRefusesAndLeavesNothing) {
  struct Case {
    const char* name;
    FakeCall call;
    std::int64_t nth;
  };
  const Case cases[] = {
      {"creation", FakeCall::CreateJournal, 1},
      {"the magic's write", FakeCall::WriteBytes, 1},
      {"the body's write", FakeCall::WriteBytes, 2},
      {"the body's sync", FakeCall::SyncFile, 1},
      {"the header's sync", FakeCall::SyncFile, 2},
      {"the folder's sync", FakeCall::SyncJournalFolder, 1},
      {"the identity", FakeCall::IdentifyFile, 1},
  };
  for (const Case& c : cases) {
    FakePlatform run;
    Prepare(run, kind, true);
    run.FailCall(c.call, c.nth, kFakeErrorDiskFull);
    const std::string line = ReportOf(run);
    EXPECT_TRUE(run.Content() == kind.before) << c.name;
    EXPECT_FALSE(run.journal_exists) << c.name;
    EXPECT_EQ(run.CountOf(FakeCall::Reserve), 0) << c.name;
    EXPECT_NE(line.find("refused (1): journal: the journal cannot be made beside the file: "),
              std::string::npos)
        << c.name << ": " << line;
  }
}

TEST_F(JournalFill, NoRoomForTheJournalRefusesBeforeItIsMade) {
  Prepare(os, kind, true);
  os.room_limit = static_cast<std::int64_t>(kind.after.size()) + 100;  // the output alone fits
  EXPECT_EQ(FillTemplateFile(os), ExitStatus::Refused);
  EXPECT_EQ(os.journals_created, 0);
  EXPECT_TRUE(os.Content() == kind.before);
}

TEST_F(JournalFill, ClaimRefusedRemovesTheJournal) {
  Prepare(os, kind, true);
  os.FailCall(FakeCall::Reserve, 1, kFakeErrorDiskFull);
  EXPECT_EQ(FillTemplateFile(os), ExitStatus::Refused);
  EXPECT_FALSE(os.journal_exists);
  EXPECT_TRUE(os.Content() == kind.before);
}

// A write or a sync that fails is rolled back in the same run; a rollback
// that fails too leaves the journal for the next fill.
TEST_F(JournalFill, FailureAfterTheFirstChangeRollsBackInTheSameRun) {
  struct Case {
    const char* name;
    FakeCall call;
    std::int64_t nth;
    std::int64_t times;
    ExitStatus status;
    const char* words;
  };
  // The journal takes four writes; the file's own come after.
  const Case cases[] = {
      {"the file's second write", FakeCall::WriteBytes, 6, 1, ExitStatus::Refused,
       "refused (1): write: a write failed at byte "},
      {"the file's sync", FakeCall::SyncFile, 3, 1, ExitStatus::Refused,
       "refused (1): journal: the journal's work could not be done: fake: disk full"},
      {"every write from the second on", FakeCall::WriteBytes, 6, -1, ExitStatus::WriteFailed,
       "journal: kept, and the next fill of the file puts it back as it was"},
  };
  for (const Case& c : cases) {
    FakePlatform run;
    Prepare(run, kind, true);
    run.Script({.call = c.call,
                .nth = c.nth,
                .mode = FakeMode::Fail,
                .error = kFakeErrorDiskFull,
                .times = c.times});
    const std::string line = ReportOf(run);
    EXPECT_NE(line.find(c.words), std::string::npos) << c.name << ": " << line;
    if (c.status == ExitStatus::Refused) {
      EXPECT_TRUE(run.Content() == kind.before) << c.name;
      EXPECT_TRUE(run.durable_bytes == run.bytes) << c.name;
      EXPECT_FALSE(run.journal_exists) << c.name;
      EXPECT_NE(line.find("; journal: rolled back"), std::string::npos) << c.name << ": " << line;
    } else {
      EXPECT_TRUE(run.journal_exists) << c.name;
      // The next fill, without a fault, puts the file back and fills it.
      FakePlatform next;
      CrashInto(run, CrashPattern{}, next);
      next.argument_value = kind.value;
      next.settings = run.settings;
      next.reports.clear();
      const std::string then = ReportOf(next);
      EXPECT_TRUE(next.Content() == kind.after) << c.name;
      EXPECT_NE(then.find("; journal: rolled back"), std::string::npos) << then;
    }
  }
}

// A journal left as the fill left it when stopped at `call`.
void StopAt(FakePlatform& run, const Kind& kind, std::int64_t call) {
  Prepare(run, kind, true);
  run.stop_at_call = call;
  FillTemplateFile(run);
}

// The first call of a kind in a clean journaled run, 1-based.
std::int64_t CallNumberOf(const Kind& kind, FakeCall call, int nth) {
  FakePlatform run;
  Prepare(run, kind, true);
  FillTemplateFile(run);
  int seen = 0;
  for (std::size_t i = 0; i < run.log.size(); ++i) {
    if (run.log[i].call == call && ++seen == nth) return static_cast<std::int64_t>(i) + 1;
  }
  return -1;
}

// What the next fill finds beside the file, and what it does: a fill that
// can write nothing (no room) shows what recovery left.
TEST_F(JournalFill, RecoveryOfEachJournalAFillMayFind) {
  const std::int64_t mid_write = CallNumberOf(kind, FakeCall::WriteBytes, 6);
  const std::int64_t before_remove = CallNumberOf(kind, FakeCall::RemoveJournal, 1);
  const std::int64_t in_body = CallNumberOf(kind, FakeCall::WriteBytes, 3);
  // The journal whole and durable, the file not yet touched.
  const std::int64_t made = CallNumberOf(kind, FakeCall::SyncJournalFolder, 1) + 1;
  struct Case {
    const char* name;
    std::int64_t stop;
    void (*change)(FakePlatform&);
    bool output;  // recovery leaves the output, else the original
    const char* note;
  };
  const Case cases[] = {
      {"stopped between the file's writes", mid_write, nullptr, false, "; journal: rolled back"},
      {"stopped before the journal's removal", before_remove, nullptr, true, "; journal: finished"},
      {"stopped in the journal's body", in_body, nullptr, false, ""},
      {"an empty journal", in_body, [](FakePlatform& disk) { disk.journal.clear(); }, false, ""},
      {"a journal of zeros", in_body,
       [](FakePlatform& disk) { disk.journal.assign(disk.journal.size(), 0); }, false, ""},
      {"a truncated journal", made,
       [](FakePlatform& disk) { disk.journal.resize(disk.journal.size() - 7); }, false, ""},
      {"a journal whose body's bit flipped", made,
       [](FakePlatform& disk) { disk.journal[600] ^= 4; }, false, ""},
  };
  for (const Case& c : cases) {
    FakePlatform stopped;
    StopAt(stopped, kind, c.stop);
    FakePlatform next;
    CrashInto(stopped, CrashPattern{}, next);
    if (c.change != nullptr) c.change(next);
    next.argument_value = kind.value;
    next.room_limit = 0;
    const std::string line = ReportOf(next);
    EXPECT_TRUE(next.Content() == (c.output ? kind.after : kind.before)) << c.name;
    EXPECT_FALSE(next.journal_exists) << c.name;
    EXPECT_EQ(line,
              "filltemplate: template.txt: refused (1): no-room: no room for the output: fake: "
              "disk full (error 112)" +
                  std::string(c.note))
        << c.name;
  }
}

// After a rollback, and after a journal that was never made durable is
// removed, the fill goes on as asked.
TEST_F(JournalFill, FillGoesOnAfterRecovery) {
  for (FakeCall stop : {FakeCall::WriteBytes, FakeCall::SyncFile}) {
    for (bool journaled : {false, true}) {
      FakePlatform stopped;
      StopAt(stopped, kind, CallNumberOf(kind, stop, stop == FakeCall::WriteBytes ? 6 : 1));
      FakePlatform next;
      CrashInto(stopped, CrashPattern{}, next);
      next.argument_value = kind.value;
      if (journaled) next.settings[kJournalSetting] = Native("on");
      EXPECT_EQ(FillTemplateFile(next), ExitStatus::Filled);
      EXPECT_TRUE(next.Content() == kind.after) << FakeCallName(stop) << journaled;
      EXPECT_FALSE(next.journal_exists);
    }
  }
}

// A write that fails after a rollback says where the fill's own output
// broke off: recovery's writes are not counted.
TEST_F(JournalFill, WriteFailureAfterRecoveryCountsTheFillsOwnBytes) {
  FakePlatform stopped;
  StopAt(stopped, kind, CallNumberOf(kind, FakeCall::WriteBytes, 6));
  FakePlatform next;
  CrashInto(stopped, CrashPattern{}, next);
  next.argument_value = kind.value;
  FakePlatform unfaulted = next;
  FillTemplateFile(unfaulted);
  const std::vector<FakeCallRecord> writes = unfaulted.Writes();
  ASSERT_GE(writes.size(), 2u);
  // The rollback writes once; the fill's first write takes 100 bytes only.
  next.Script(AtWrite(writes, 2, {.mode = FakeMode::Short, .amount = 100}));
  const std::string line = ReportOf(next);
  EXPECT_EQ(line,
            "filltemplate: template.txt: damaged (2): write: a write failed at byte 100 of the "
            "output: the file took fewer bytes than a write gave it, with no error code; journal: "
            "rolled back");
}

// Journals recovery will not touch: the fill is refused, and both the file
// and whatever has the journal's name are left as they are.
TEST_F(JournalFill, RefusesJournalsItMustNotTouch) {
  const std::int64_t mid_write = CallNumberOf(kind, FakeCall::WriteBytes, 6);
  struct Case {
    const char* name;
    void (*change)(FakePlatform&);
    const char* words;
  };
  const Case cases[] = {
      {"a link or folder", [](FakePlatform& disk) { disk.journal_not_regular = true; },
       "a link, folder or other file that is no journal has the journal's name"},
      {"another user's", [](FakePlatform& disk) { disk.journal_owner = 4242; },
       "the journal's name is another user's file"},
      {"open to others", [](FakePlatform& disk) { disk.journal_open_to_others = true; },
       "the journal may be read or written by other users"},
      {"no magic", [](FakePlatform& disk) { disk.journal[0] = '#'; },
       "a file that is no journal has the journal's name"},
      {"another file's", [](FakePlatform& disk) { disk.identity.index += 1; },
       "the journal beside the file was written for another file"},
      {"the file edited since",
       [](FakePlatform& disk) { disk.bytes[disk.bytes.size() - 1000] ^= 0x20; },
       "the file was changed since a fill stopped half-way, so it is not put back; keep what you "
       "need of it, then remove the journal"},
      {"the file grown since",
       [](FakePlatform& disk) { disk.bytes.resize(disk.bytes.size() + 600, 'x'); },
       "the file was changed since a fill stopped half-way"},
  };
  for (const Case& c : cases) {
    for (bool journaled : {false, true}) {
      FakePlatform stopped;
      StopAt(stopped, kind, mid_write);
      FakePlatform next;
      CrashInto(stopped, CrashPattern{}, next);
      c.change(next);
      next.argument_value = kind.value;
      if (journaled) next.settings[kJournalSetting] = Native("on");
      const std::vector<std::uint8_t> file = next.bytes;
      const std::vector<std::uint8_t> journal = next.journal;
      const std::string line = ReportOf(next);
      EXPECT_EQ(line.rfind("filltemplate: template.txt: refused (1): journal: ", 0), 0u)
          << c.name << ": " << line;
      EXPECT_NE(line.find(c.words), std::string::npos) << c.name << ": " << line;
      EXPECT_TRUE(next.bytes == file) << c.name;
      EXPECT_TRUE(next.journal == journal) << c.name;
      EXPECT_TRUE(next.journal_exists) << c.name;
      EXPECT_EQ(next.CountOf(FakeCall::WriteBytes), 0) << c.name;
      EXPECT_EQ(next.CountOf(FakeCall::SetEnd), 0) << c.name;
    }
  }
}

TEST_F(JournalFill, SettingRefusesWhatAJournalCannotKeep) {
  struct Case {
    const char* name;
    void (*change)(FakePlatform&);
    const char* words;
  };
  const Case cases[] = {
      {"a name out of reach", [](FakePlatform& disk) { disk.journal_unreachable = true; },
       "the journal cannot be made beside the file: "},
      {"no lock between fills",
       [](FakePlatform& disk) {
         disk.FailCall(FakeCall::TryLockForFill, 1, kFakeErrorInvalidFunction);
       },
       "the file system cannot take the lock between fills"},
      {"a device", [](FakePlatform& disk) { disk.file_type = kFileTypeChar; },
       "the file is a device or pipe"},
  };
  for (const Case& c : cases) {
    for (bool journaled : {false, true}) {
      FakePlatform run;
      Prepare(run, kind, journaled);
      c.change(run);
      const std::string line = ReportOf(run);
      if (journaled) {
        EXPECT_NE(line.find("refused (1): journal: " + std::string(c.words)), std::string::npos)
            << c.name << ": " << line;
        EXPECT_TRUE(run.Content() == kind.before) << c.name;
      } else {
        EXPECT_EQ(line.find("journal"), std::string::npos) << c.name << ": " << line;
      }
    }
  }
}

// The crash sweep: a journaled fill stopped at each of its calls, the disk
// left in every pattern a power loss allows, then a fill that can write
// nothing (no room): what recovery left of the file must be the original
// or the whole output, and the journal gone.
TEST(JournalCrashSweep, EveryStopAndEveryLossLeavesTheOriginalOrTheOutput) {
  std::int64_t runs = 0;
  std::int64_t rolled_back = 0;
  std::int64_t finished = 0;
  for (const Kind& kind : Kinds()) {
    FakePlatform clean;
    Prepare(clean, kind, true);
    ASSERT_EQ(FillTemplateFile(clean), ExitStatus::Filled) << kind.name;
    ASSERT_TRUE(clean.Content() == kind.after) << kind.name;
    const auto calls = static_cast<std::int64_t>(clean.log.size());
    const std::int64_t first_modified = clean.identity.modified;
    (void)first_modified;
    for (std::int64_t stop = 1; stop <= calls; ++stop) {
      FakePlatform stopped;
      StopAt(stopped, kind, stop);
      const std::int64_t original_time = 1000;
      for (const CrashPattern& pattern : AllCrashPatterns()) {
        FakePlatform next;
        CrashInto(stopped, pattern, next);
        next.room_limit = 0;  // the fill after recovery is refused: the file shows recovery's work
        next.argument_value = kind.value;
        if (kind.encoding != nullptr) next.settings[kEncodingSetting] = Native(kind.encoding);
        next.settings[kReportSetting] = {'-'};
        FillAndReport(next);
        ++runs;
        const std::string where = std::string(kind.name) + ", stopped at call " +
                                  std::to_string(stop) + ", " + pattern.Name() + ": " +
                                  (next.reports.empty() ? "" : next.reports.back());
        const std::string left = next.Content();
        ASSERT_TRUE(left == kind.before || left == kind.after) << where;
        ASSERT_FALSE(next.journal_exists) << where;
        if (left == kind.before) {
          EXPECT_EQ(next.identity.modified, original_time) << where;
        }
        const std::string line = next.reports.empty() ? "" : next.reports.back();
        rolled_back += line.find("; journal: rolled back") != std::string::npos ? 1 : 0;
        finished += line.find("; journal: finished") != std::string::npos ? 1 : 0;
      }
    }
  }
  RecordProperty("runs", std::to_string(runs));
  RecordProperty("rolled_back", std::to_string(rolled_back));
  RecordProperty("finished", std::to_string(finished));
  std::printf("crash sweep: %lld recoveries, %lld rolled back, %lld finished\n",
              static_cast<long long>(runs), static_cast<long long>(rolled_back),
              static_cast<long long>(finished));
  EXPECT_GT(rolled_back, 0);
  EXPECT_GT(finished, 0);
}

}  // namespace

namespace {

// Recovery stopped too: a fill cut off at each of its writes of the file,
// then the fill that recovers it stopped at each of its own calls, the
// disk left as a power loss may leave it, and a third fill's recovery:
// the file must still end as the original or the whole output.
TEST(JournalCrashSweep, RecoveryStoppedAtEveryCallIsRecoveredAgain) {
  std::int64_t runs = 0;
  const std::vector<Kind> kinds = Kinds();
  for (const Kind& kind : {kinds[0], kinds[1]}) {
    FakePlatform clean;
    Prepare(clean, kind, true);
    ASSERT_EQ(FillTemplateFile(clean), ExitStatus::Filled);
    std::int64_t journal_made = 0;
    for (std::size_t i = 0; i < clean.log.size(); ++i) {
      if (clean.log[i].call == FakeCall::SyncJournalFolder) {
        journal_made = static_cast<std::int64_t>(i) + 1;
        break;
      }
    }
    for (std::int64_t stop = journal_made + 1; stop <= static_cast<std::int64_t>(clean.log.size());
         ++stop) {
      FakePlatform first;
      StopAt(first, kind, stop);
      FakePlatform second;
      CrashInto(first, CrashPattern{}, second);
      second.argument_value = kind.value;
      second.room_limit = 0;
      FillTemplateFile(second);
      const auto recovery_calls = static_cast<std::int64_t>(second.log.size());
      for (std::int64_t again = 1; again <= recovery_calls; ++again) {
        FakePlatform stopped;
        CrashInto(first, CrashPattern{}, stopped);
        stopped.argument_value = kind.value;
        stopped.room_limit = 0;
        stopped.stop_at_call = again;
        FillTemplateFile(stopped);
        for (BlockLoss loss : {BlockLoss::KeepAll, BlockLoss::DropAll, BlockLoss::KeepOdd}) {
          FakePlatform third;
          CrashInto(stopped, CrashPattern{.blocks = loss}, third);
          third.argument_value = kind.value;
          third.room_limit = 0;
          FillTemplateFile(third);
          ++runs;
          const std::string left = third.Content();
          ASSERT_TRUE(left == kind.before || left == kind.after)
              << kind.name << ", fill stopped at " << stop << ", recovery at " << again << ", "
              << CrashPattern{.blocks = loss}.Name();
          ASSERT_FALSE(third.journal_exists);
        }
      }
    }
  }
  std::printf("recovery stopped and recovered again: %lld runs\n", static_cast<long long>(runs));
}

}  // namespace
