// A scripted, in-memory Platform for tests: one file held as a byte vector,
// a log of every call with its arguments and result, and rules that make
// chosen calls fail, fall short, write nothing, or shorten or grow the file
// first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class FakeCall : std::uint8_t {
  SplitCommandLine,
  ReleaseArguments,
  Allocate,
  Release,
  OpenExisting,
  QueryFileType,
  SetPointer,
  SetPointer64,
  ReadBytes,
  WriteBytes,
  SetEnd,
  CheckRoom,
  Reserve,
  TryLockForFill,
  UnlockForFill,
  Pause,
  CloseFile,
  LastError,
  HoldInterrupts,
  PendingInterrupt,
  ReleaseInterrupts,
  IdentifyFile,
  FindJournal,
  CreateJournal,
  RemoveJournal,
  SyncFile,
  SyncJournalFolder,
  SetModified,
  WriteGathered,
  Any,  // in a rule: count every call, whatever its kind
};

const char* FakeCallName(FakeCall call);

// One logged call. `a` and `b` are the arguments that matter for the kind:
//   Allocate: size, zeroed          SetPointer, SetPointer64: distance, method
//   ReadBytes, WriteBytes: size     CheckRoom, Reserve: length      SetEnd: the position
//   Pause: milliseconds             WriteGathered: the runs' sum, their count
//   SyncFile, SetModified: 1 for the journal's handle, 0 for the file's
// `result` is what the call gave: a byte count, the new position, the file
// type, the error code, the pending signal's number, or 1/0 for
// success/failure; -1 for a failed transfer or move and for a refused
// allocation or open.
struct FakeCallRecord {
  FakeCall call;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t result = 0;
  bool injected = false;  // a rule changed this call
};

// Error codes the fake reports, numbered as Windows numbers them, for rules
// and for checks of LastError().
inline constexpr std::uint32_t kFakeErrorInvalidFunction = 1;
inline constexpr std::uint32_t kFakeErrorFileNotFound = 2;
inline constexpr std::uint32_t kFakeErrorAccessDenied = 5;
inline constexpr std::uint32_t kFakeErrorInvalidHandle = 6;
inline constexpr std::uint32_t kFakeErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kFakeErrorInvalidParameter = 87;
inline constexpr std::uint32_t kFakeErrorDiskFull = 112;
// What the fake's DescribeError gives for one of the codes above; null for others.
const char* FakeErrorName(std::uint32_t code);

enum class FakeMode : std::uint8_t {
  Fail,     // the call fails with `error` as the last error (an allocation gives null)
  Short,    // a read or write moves `amount` bytes, or half the request when amount < 0
  Zero,     // a write that writes nothing and reports no error
  Shorten,  // the file is cut to `amount` bytes, then the call runs as usual
  Grow,     // `amount` bytes of text are added at the file's end, then the call runs as usual
  // Signal `amount` comes as the call starts: it waits while interrupts are
  // held, and otherwise would end the process there. The call runs as usual.
  Signal,
};

// Hits the `nth` (1-based) call of `call` (or of all calls with FakeCall::Any)
// and the `times - 1` calls after it; times < 0 means every one from nth on.
// A rule that hits a call which cannot fail (Release, ReleaseArguments,
// LastError) or a mode that does not apply to it (Short on a move) changes
// nothing, so a fault can be tried at every call number of a run.
struct FakeRule {
  FakeCall call = FakeCall::Any;
  std::int64_t nth = 1;
  FakeMode mode = FakeMode::Fail;
  std::uint32_t error = kFakeErrorAccessDenied;
  std::int64_t amount = -1;
  std::int64_t times = 1;
};

// The variables of the settings the tests set most (FakePlatform::settings).
inline constexpr const char* kReportSetting = "FILLTEMPLATE_REPORT";
inline constexpr const char* kEncodingSetting = "FILLTEMPLATE_ENCODING";

class FakePlatform final : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // --- the file and the world around it ---------------------------------
  std::vector<std::uint8_t> bytes;
  std::basic_string<PathChar> path;         // the one path OpenExisting answers to
  std::uint32_t file_type = kFileTypeDisk;  // what QueryFileType reports
  bool read_only = false;                   // OpenExisting refuses with access denied
  std::int64_t position = 0;  // of the handle used last; each open starts its own at 0
  // A pipe's reads at the end of the bytes: true fails them with 109 (every
  // writer closed), false returns 0 bytes.
  bool pipe_writer_closed = true;
  std::uint64_t max_allocation = std::uint64_t{1} << 30;  // larger requests are refused
  // The longest the file may become: CheckRoom refuses longer lengths with
  // `room_error` (a full disk, or a file-size limit). -1: no limit.
  std::int64_t room_limit = -1;
  std::uint32_t room_error = kFakeErrorDiskFull;
  // Another fill holds the lock until the fake's clock, which only Pause
  // moves on, reaches this many milliseconds; -1 holds it for ever.
  std::int64_t lock_held_elsewhere_until = 0;
  std::int64_t clock_ms = 0;
  // Whether this run holds the fill lock (through one of its handles).
  bool LockHeld() const { return lock_holder_ != kInvalidHandle; }

  // --- the journal beside the file, and what is durable ------------------
  // The file's identity; its length is the bytes' and its modification
  // time moves on with every change (the fake's clock of changes).
  FileIdentity identity{.volume = 7, .index = 42, .owner = 1000, .length = 0, .modified = 1000};
  std::uint64_t user = 1000;  // the running user
  // What lies under the journal's name: nothing, a journal (its bytes, its
  // owner and whether its mode lets others in), or something that is no
  // regular file. `journal_unreachable`: the name cannot be looked at.
  bool journal_exists = false;
  std::vector<std::uint8_t> journal;
  std::uint64_t journal_owner = 1000;
  bool journal_open_to_others = false;
  bool journal_not_regular = false;
  bool journal_unreachable = false;
  std::int32_t journals_created = 0;
  // What a power loss would find for sure: the file's bytes, the journal's
  // and its folder entry as last synced (SettleDisk makes everything so).
  std::vector<std::uint8_t> durable_bytes;
  std::int64_t durable_modified = 1000;
  std::vector<std::uint8_t> durable_journal;
  bool durable_journal_exists = false;
  void SettleDisk();
  // From call number `call` (1-based, counting every call) on, the fake is
  // frozen: that call and every later one fails without effect, as a
  // process killed there would leave the disk.
  std::int64_t stop_at_call = -1;
  bool Stopped() const { return stopped_; }

  // --- signals from outside -------------------------------------------------
  bool interrupts_held = false;
  std::int32_t held_signal = 0;        // the lowest numbered that came while held
  std::int32_t unheld_signal = 0;      // the first that came while none was held
  std::int64_t unheld_signal_at = -1;  // its call, as an index into the log
  // The signal that ReleaseInterrupts let end the process, and the report
  // lines written by then.
  std::int32_t ended_by_signal = 0;
  std::size_t reports_before_end = 0;
  void SignalBefore(FakeCall call, std::int64_t nth, std::int32_t number) {
    Script({.call = call, .nth = nth, .mode = FakeMode::Signal, .amount = number});
  }

  // --- the command line ---------------------------------------------------
  bool split_fails = false;
  // The split refuses the value as the POSIX platform refuses one that is
  // not UTF-8: the count and the path given, the code kErrorNoUnicodeTranslation.
  bool value_not_utf8 = false;
  std::int32_t argument_count = 3;
  std::basic_string<PathChar> argument_path;
  std::u16string argument_value;
  int arguments_released = 0;

  // --- the settings -------------------------------------------------------
  // Each FILLTEMPLATE_* variable's value, by its name; empty or absent: unset.
  std::map<std::string, std::basic_string<PathChar>> settings;

  // --- the report ---------------------------------------------------------
  std::vector<std::string> reports;  // each line written, without its line end
  std::basic_string<PathChar> report_destination;
  std::basic_string<PathChar> report_template;  // the file the report was told to keep clear of

  // --- standard output ----------------------------------------------------
  std::string standard_output;              // all that --version and --help wrote
  std::uint32_t standard_output_error = 0;  // nonzero: standard output fails with it

  // --- scripting and the log ----------------------------------------------
  std::vector<FakeRule> rules;
  std::vector<FakeCallRecord> log;

  void Script(const FakeRule& rule) { rules.push_back(rule); }
  void FailCall(FakeCall call, std::int64_t nth, std::uint32_t error = kFakeErrorAccessDenied) {
    Script({.call = call, .nth = nth, .mode = FakeMode::Fail, .error = error});
  }
  void ShortCall(FakeCall call, std::int64_t nth, std::int64_t amount = -1) {
    Script({.call = call, .nth = nth, .mode = FakeMode::Short, .amount = amount});
  }
  void ShortenBefore(FakeCall call, std::int64_t nth, std::int64_t length) {
    Script({.call = call, .nth = nth, .mode = FakeMode::Shorten, .amount = length});
  }
  // Another process writes past the file's end just before the call.
  void GrowBefore(FakeCall call, std::int64_t nth, std::int64_t added) {
    Script({.call = call, .nth = nth, .mode = FakeMode::Grow, .amount = added});
  }
  void RefuseAllocations() {
    Script({.call = FakeCall::Allocate,
            .mode = FakeMode::Fail,
            .error = kFakeErrorNotEnoughMemory,
            .times = -1});
  }

  // The file's content as a string, for readable comparisons.
  std::string Content() const { return std::string(bytes.begin(), bytes.end()); }
  void SetContent(const std::string& content) { bytes.assign(content.begin(), content.end()); }

  std::int64_t CountOf(FakeCall call) const;
  // The writes of the log, plain and gathered, in order: `a` is a write's
  // size (a gathered write's runs' sum), `result` what it moved.
  std::vector<FakeCallRecord> Writes() const;
  // The first argument (`a`) of every logged call of this kind, in order.
  std::vector<std::int64_t> SizesOf(FakeCall call) const;
  // The log as lines such as "ReadBytes(4096) = 4096" or
  // "SetPointer(-1, End) = 9", all calls or those of the given kinds.
  std::vector<std::string> Trace() const;
  std::vector<std::string> Trace(std::initializer_list<FakeCall> kinds) const;
  // Empties the log and restarts the call counts that rules go by, so that
  // rules added afterwards count from here.
  void ClearLog();

  CopyPlaceRule copy_rule;

  int live_allocations() const { return live_allocations_; }
  int open_handles() const { return static_cast<int>(handles_.size()); }

  // --- Platform -------------------------------------------------------------
  bool SplitCommandLine(ArgumentList& args) override;
  void ReleaseArguments(ArgumentList& args) override;
  void* Allocate(std::uint64_t size, bool zeroed) override;
  // The fake places nothing: a placed block is its zeroed block, logged and
  // scripted as an Allocate.
  void* AllocatePlaced(std::uint64_t size) override { return Allocate(size, true); }
  void Release(void* block) override;
  // Off unless a test sets `copy_rule`; asking is no call of the log.
  CopyPlaceRule CopyRule() override { return copy_rule; }
  FileHandle OpenExisting(const PathChar* path) override;
  std::uint32_t QueryFileType(FileHandle file) override;
  std::uint32_t SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) override;
  bool SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                    std::int64_t* new_position) override;
  bool ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                 std::uint32_t* done) override;
  bool WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                  std::uint32_t* done) override;
  // Logged and scripted as one call: a Short rule moves `amount` bytes of
  // the runs' sum (or half of it), across runs as a system's would.
  bool WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                     std::uint32_t* done) override;
  bool SetEnd(FileHandle file) override;
  bool CheckRoom(FileHandle file, std::int64_t length) override;
  bool Reserve(FileHandle file, std::int64_t length) override;
  bool TryLockForFill(FileHandle file) override;
  bool UnlockForFill(FileHandle file) override;
  void Pause(std::uint32_t milliseconds) override;
  bool CloseFile(FileHandle file) override;
  void HoldInterrupts() override;
  std::int32_t PendingInterrupt() override;
  void ReleaseInterrupts() override;
  bool IdentifyFile(FileHandle file, FileIdentity* identity) override;
  JournalFound FindJournal(const PathChar* path, FileHandle file, FileHandle* journal) override;
  FileHandle CreateJournal() override;
  bool RemoveJournal() override;
  bool SyncFile(FileHandle file) override;
  bool SyncJournalFolder() override;
  bool SetModified(FileHandle file, std::int64_t modified) override;
  std::uint32_t LastError() override;
  void WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                   const PathChar* template_path) override;
  const PathChar* Setting(const char* variable) override;
  bool WriteStandardOutput(const char* text, std::int32_t size) override;
  std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) override;

 private:
  // Logs the call, cuts or grows the file for the Shorten and Grow rules
  // that hit it, and returns the first other rule that hits it (null when
  // none does).
  const FakeRule* Begin(FakeCall call, std::int64_t a, std::int64_t b = 0);
  FakeCallRecord& Current() { return log.back(); }
  // A signal comes from outside.
  void SignalComes(std::int32_t number);
  // Ends the current call as a failure with `error` as the last error.
  void Failed(std::uint32_t error);
  // True, and the current call ended as the rule's failure, when `rule` is
  // a Fail rule.
  bool FailedByRule(const FakeRule* rule);
  // The bytes a read or write moves when `size` were asked for and `n` could
  // be: fewer under a Short rule, none under a Zero rule.
  std::int64_t TransferSize(const FakeRule* rule, std::int64_t n, std::uint32_t size);
  // Where a move by `method` counts from.
  std::int64_t MoveBase(MoveMethod method) const;
  // Whether the handle is open; when it is, `position` becomes its own.
  bool KnownHandle(FileHandle file);
  // Makes `position` that of `file`, keeping the one it held for its handle.
  void SwitchTo(FileHandle file);
  // The bytes behind a handle: the journal's, or the file's.
  std::vector<std::uint8_t>& DataOf(FileHandle file) {
    return file == journal_handle_ && file != kInvalidHandle ? journal : bytes;
  }
  // A change to the file's bytes moves its modification time on.
  void Touched(FileHandle file) {
    if (file != journal_handle_) identity.modified += 1;
  }
  bool stopped_ = false;
  FileHandle journal_handle_ = kInvalidHandle;

  std::int64_t calls_ = 0;
  std::int64_t calls_of_[static_cast<int>(FakeCall::Any)] = {};
  std::uint32_t last_error_ = 0;
  int live_allocations_ = 0;
  FileHandle next_handle_ = 100;
  std::set<FileHandle> handles_;
  // Each handle has its own position, as a real file's handles do: the one
  // in use is `position`, the others wait here.
  std::map<FileHandle, std::int64_t> positions_;
  FileHandle active_ = kInvalidHandle;
  FileHandle lock_holder_ = kInvalidHandle;  // the handle that holds the fill lock, if any
  char arguments_block_ = 0;
};

// `rule` aimed at the `nth` (1-based) of `writes` (FakePlatform::Writes of a
// run like the one it is for), whichever kind of write that was.
FakeRule AtWrite(const std::vector<FakeCallRecord>& writes, std::size_t nth, FakeRule rule);

// A path the fake answers to by default, in the platform's path characters.
extern const PathChar kFakePath[];
