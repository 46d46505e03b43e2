/*
 * Implements the scripted in-memory Platform that tests drive. Each logged method starts with
 * Begin. Begin appends a record, advances the overall and per-kind call counts, applies any
 * Shorten, Grow and Signal rules, and returns the first other rule that matches. The method then
 * checks the handle, lets a Fail rule end it through FailedByRule, and otherwise acts on the file
 * bytes, the journal state and the per-handle positions, storing its outcome in the record that
 * Current() returns. Trace, Writes, CountOf, SizesOf and AtWrite read that log afterwards;
 * Setting, WriteReport, WriteStandardOutput, DescribeError and SettleDisk are never logged.
 */
#include "tests/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the move method a SetPointer record carries in `b` back into a word for Trace; any number
// other than 0, 1 or 2 shows as "?".
const char* MethodName(std::int64_t method) {
  switch (method) {
    case 0:
      return "Begin";
    case 1:
      return "Current";
    case 2:
      return "End";
    default:
      return "?";
  }
}

// Only a positive result reads as success, so both 0 and the -1 that Failed stores read "fail".
std::string OkOrFail(std::int64_t result) { return result > 0 ? "ok" : "fail"; }

// Zero is a real count here, for example a write under a Zero rule shows "= 0"; only a negative
// result reads "fail".
std::string CountOrFail(std::int64_t result) {
  return result < 0 ? "fail" : std::to_string(result);
}

// Builds one Trace line from a record, showing only the arguments that kind logs; a SetPointer
// record with a = -1, b = 2 and result 9 gives "SetPointer(-1, End) = 9".
std::string Describe(const FakeCallRecord& r) {
  std::string name = FakeCallName(r.call);
  const std::string a = std::to_string(r.a);
  switch (r.call) {
    case FakeCall::SplitCommandLine:
      return name + " = " + OkOrFail(r.result);
    case FakeCall::ReleaseArguments:
    case FakeCall::Release:
      return name;
    case FakeCall::Allocate:
      // Allocate stores 1 on success and -1 through Failed, so a refused allocation reads "null".
      return name + "(" + a + ") = " + (r.result > 0 ? "ok" : "null");
    case FakeCall::OpenExisting:
      // A successful open stores the new handle, numbered from 100 up, so success is any result
      // that is not negative.
      return name + " = " + (r.result >= 0 ? "ok" : "fail");
    case FakeCall::QueryFileType:
    case FakeCall::LastError:
      return name + " = " + std::to_string(r.result);
    case FakeCall::SetPointer:
      // A refused 32-bit move logs -1 through Failed; any other result is the new position.
      return name + "(" + a + ", " + MethodName(r.b) +
             ") = " + (r.result < 0 ? "refused" : std::to_string(r.result));
    case FakeCall::SetPointer64:
      return name + "(" + a + ", " + MethodName(r.b) + ") = " + CountOrFail(r.result);
    case FakeCall::ReadBytes:
    case FakeCall::WriteBytes:
      return name + "(" + a + ") = " + CountOrFail(r.result);
    case FakeCall::SetEnd:
      return name + "(" + a + ") = " + OkOrFail(r.result);
    case FakeCall::CheckRoom:
    case FakeCall::Reserve:
      return name + "(" + a + ") = " + OkOrFail(r.result);
    case FakeCall::TryLockForFill:
      // A result of 0 is the lock violation TryLockForFill stores without calling Failed; -1 is a
      // handle or rule failure.
      return name + " = " + (r.result > 0 ? "ok" : r.result == 0 ? "busy" : "fail");
    case FakeCall::UnlockForFill:
      return name + " = " + OkOrFail(r.result);
    case FakeCall::Pause:
      return name + "(" + a + ")";
    case FakeCall::CloseFile:
      return name + " = " + OkOrFail(r.result);
    case FakeCall::HoldInterrupts:
    case FakeCall::ReleaseInterrupts:
      return name;
    case FakeCall::PendingInterrupt:
      return name + " = " + std::to_string(r.result);
    case FakeCall::FindJournal:
      return name + " = " + std::to_string(r.result);
    case FakeCall::SyncFile:
    case FakeCall::SetModified:
      // `a` is 1 when the call named the journal's handle, as logged by SyncFile and SetModified.
      return name + (r.a != 0 ? "(journal)" : "(file)") + " = " + OkOrFail(r.result);
    case FakeCall::CreateJournal:
      return name + " = " + (r.result >= 0 ? "ok" : "fail");
    case FakeCall::IdentifyFile:
    case FakeCall::RemoveJournal:
    case FakeCall::SyncJournalFolder:
      return name + " = " + OkOrFail(r.result);
    case FakeCall::WriteGathered:
      // Shows the runs' sum and their count; two runs of 3 and 5 bytes fully written read
      // "WriteGathered(8 in 2) = 8".
      return name + "(" + a + " in " + std::to_string(r.b) + ") = " + CountOrFail(r.result);
    // Any is only a rule's wildcard, so it falls through to the bare name.
    case FakeCall::Any:
      break;
  }
  return name;
}

}  // namespace

// These words are what DescribeError copies out; a null return makes it report no text, so reports
// can be checked for the fake's own wording.
const char* FakeErrorName(std::uint32_t code) {
  switch (code) {
    case kFakeErrorInvalidFunction:
      return "fake: invalid function";
    case kFakeErrorFileNotFound:
      return "fake: file not found";
    case kFakeErrorAccessDenied:
      return "fake: access denied";
    case kFakeErrorInvalidHandle:
      return "fake: invalid handle";
    case kFakeErrorNotEnoughMemory:
      return "fake: not enough memory";
    case kFakeErrorInvalidParameter:
      return "fake: invalid parameter";
    case kFakeErrorDiskFull:
      return "fake: disk full";
    default:
      return nullptr;
  }
}

// Written as separate characters so the same initializer fits whichever character type PathChar
// is; the trailing 0 ends the string.
const PathChar kFakePath[] = {'t', 'e', 'm', 'p', 'l', 'a', 't', 'e', '.', 't', 'x', 't', 0};

// The names Describe and Trace print; a value outside the enum gives "?".
const char* FakeCallName(FakeCall call) {
  switch (call) {
    case FakeCall::SplitCommandLine:
      return "SplitCommandLine";
    case FakeCall::ReleaseArguments:
      return "ReleaseArguments";
    case FakeCall::Allocate:
      return "Allocate";
    case FakeCall::Release:
      return "Release";
    case FakeCall::OpenExisting:
      return "OpenExisting";
    case FakeCall::QueryFileType:
      return "QueryFileType";
    case FakeCall::SetPointer:
      return "SetPointer";
    case FakeCall::SetPointer64:
      return "SetPointer64";
    case FakeCall::ReadBytes:
      return "ReadBytes";
    case FakeCall::WriteBytes:
      return "WriteBytes";
    case FakeCall::SetEnd:
      return "SetEnd";
    case FakeCall::CheckRoom:
      return "CheckRoom";
    case FakeCall::Reserve:
      return "Reserve";
    case FakeCall::TryLockForFill:
      return "TryLockForFill";
    case FakeCall::UnlockForFill:
      return "UnlockForFill";
    case FakeCall::Pause:
      return "Pause";
    case FakeCall::CloseFile:
      return "CloseFile";
    case FakeCall::LastError:
      return "LastError";
    case FakeCall::HoldInterrupts:
      return "HoldInterrupts";
    case FakeCall::PendingInterrupt:
      return "PendingInterrupt";
    case FakeCall::ReleaseInterrupts:
      return "ReleaseInterrupts";
    case FakeCall::IdentifyFile:
      return "IdentifyFile";
    case FakeCall::FindJournal:
      return "FindJournal";
    case FakeCall::CreateJournal:
      return "CreateJournal";
    case FakeCall::RemoveJournal:
      return "RemoveJournal";
    case FakeCall::SyncFile:
      return "SyncFile";
    case FakeCall::SyncJournalFolder:
      return "SyncJournalFolder";
    case FakeCall::SetModified:
      return "SetModified";
    case FakeCall::WriteGathered:
      return "WriteGathered";
    case FakeCall::Any:
      return "Any";
  }
  return "?";
}

// Both the path OpenExisting accepts and the path the command line hands out start as kFakePath,
// so a default run opens the fake's file.
FakePlatform::FakePlatform() : path(kFakePath), argument_path(kFakePath) {}

FakePlatform::~FakePlatform() = default;

// Restarts calls_ and every per-kind count, so later rules and stop_at_call count from here;
// rules, file state and a freeze already in force are kept.
void FakePlatform::ClearLog() {
  log.clear();
  calls_ = 0;
  std::fill(std::begin(calls_of_), std::end(calls_of_), 0);
}

std::vector<FakeCallRecord> FakePlatform::Writes() const {
  std::vector<FakeCallRecord> writes;
  for (const FakeCallRecord& r : log) {
    if (r.call == FakeCall::WriteBytes || r.call == FakeCall::WriteGathered) writes.push_back(r);
  }
  return writes;
}

// Turns a position among all writes into the per-kind `nth` that Begin matches on. With writes
// WriteBytes, WriteGathered, WriteBytes and nth = 3, the rule targets WriteBytes with nth = 2. An
// nth of 0 or one past the end makes at() throw.
FakeRule AtWrite(const std::vector<FakeCallRecord>& writes, std::size_t nth, FakeRule rule) {
  rule.call = writes.at(nth - 1).call;
  rule.nth = std::count_if(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(nth),
                           [&](const FakeCallRecord& r) { return r.call == rule.call; });
  return rule;
}

// Counts records in the log rather than reading calls_of_, so calls made after a freeze are
// counted too.
std::int64_t FakePlatform::CountOf(FakeCall call) const {
  return std::count_if(log.begin(), log.end(),
                       [call](const FakeCallRecord& r) { return r.call == call; });
}

// Gives `a` for every logged call of one kind, in call order: the size for reads and writes, the
// distance for moves.
std::vector<std::int64_t> FakePlatform::SizesOf(FakeCall call) const {
  std::vector<std::int64_t> sizes;
  for (const FakeCallRecord& r : log) {
    if (r.call == call) sizes.push_back(r.a);
  }
  return sizes;
}

std::vector<std::string> FakePlatform::Trace() const {
  std::vector<std::string> lines;
  lines.reserve(log.size());
  for (const FakeCallRecord& r : log) lines.push_back(Describe(r));
  return lines;
}

// Keeps log order and skips records of kinds not listed.
std::vector<std::string> FakePlatform::Trace(std::initializer_list<FakeCall> kinds) const {
  std::vector<std::string> lines;
  for (const FakeCallRecord& r : log) {
    if (std::find(kinds.begin(), kinds.end(), r.call) != kinds.end()) lines.push_back(Describe(r));
  }
  return lines;
}

const FakeRule* FakePlatform::Begin(FakeCall call, std::int64_t a, std::int64_t b) {
  // calls_ counts every call and is what Any rules and stop_at_call compare against.
  ++calls_;
  // The per-kind count goes up before any rule is checked, so the first call of a kind is number
  // 1, matching FakeRule's 1-based nth.
  const std::int64_t of_kind = ++calls_of_[static_cast<int>(call)];
  // The record goes in first so that Current() already names it when a rule marks it injected and
  // when SignalComes stores its log index.
  log.push_back({call, a, b, 0, false});
  // Once set, stopped_ is never cleared by the code shown, so with stop_at_call = 5, call 5 and
  // every later call are frozen.
  if (stop_at_call >= 0 && calls_ >= stop_at_call) stopped_ = true;
  if (stopped_) {
    // Frozen: the call fails without effect, whatever the rules say.
    static const FakeRule kFrozen{.mode = FakeMode::Fail, .error = kFakeErrorInvalidFunction};
    return &kFrozen;
  }

  const FakeRule* hit = nullptr;
  // Every matching Shorten, Grow and Signal rule takes effect, in list order; of the remaining
  // modes only the first match is returned.
  for (const FakeRule& rule : rules) {
    if (rule.call != FakeCall::Any && rule.call != call) continue;
    // A rule for Any counts every call; a rule for one kind counts only calls of that kind.
    const std::int64_t n = rule.call == FakeCall::Any ? calls_ : of_kind;
    // A rule matches call numbers from nth up to but not including nth + times; nth = 3 with times
    // = 2 hits calls 3 and 4, and times = -1 hits 3 onward.
    if (n < rule.nth || (rule.times >= 0 && n >= rule.nth + rule.times)) continue;
    if (rule.mode == FakeMode::Shorten) {
      // A negative amount counts as 0 and empties the file; a length at or past the current size
      // leaves the bytes as they are.
      const auto length = static_cast<std::size_t>(std::max<std::int64_t>(rule.amount, 0));
      if (length < bytes.size()) bytes.resize(length);
      Current().injected = true;
    } else if (rule.mode == FakeMode::Grow) {
      // Appends `amount` '+' characters to the file's bytes as though another writer had added
      // them; a negative amount adds nothing.
      bytes.resize(bytes.size() + static_cast<std::size_t>(std::max<std::int64_t>(rule.amount, 0)),
                   '+');
    } else if (rule.mode == FakeMode::Signal) {
      SignalComes(static_cast<std::int32_t>(rule.amount));
      Current().injected = true;
    } else if (hit == nullptr) {
      // Fail, Short and Zero rules beyond the first match are ignored for this call.
      hit = &rule;
    }
  }
  return hit;
}

// While interrupts are held, the lowest-numbered signal wins, so signals 15 then 2 leave 2 held.
// Otherwise only the first signal is kept, with the log index of the call it arrived during.
void FakePlatform::SignalComes(std::int32_t number) {
  if (interrupts_held) {
    if (held_signal == 0 || number < held_signal) held_signal = number;
  } else if (unheld_signal == 0) {
    unheld_signal = number;
    unheld_signal_at = static_cast<std::int64_t>(log.size()) - 1;
  }
}

// Only marks the record; the calling method still returns its own failure value.
void FakePlatform::Failed(std::uint32_t error) {
  last_error_ = error;
  Current().result = -1;
}

// Short and Zero rules return false here and are left for TransferSize; only Fail ends the call.
bool FakePlatform::FailedByRule(const FakeRule* rule) {
  if (rule == nullptr || rule->mode != FakeMode::Fail) return false;
  Current().injected = true;
  Failed(rule->error);
  return true;
}

// A Short rule takes half of the request, not of what was available. A 4096-byte read with 5000
// bytes left moves 2048; with only 100 bytes left it moves 100.
std::int64_t FakePlatform::TransferSize(const FakeRule* rule, std::int64_t n, std::uint32_t size) {
  if (rule != nullptr && rule->mode == FakeMode::Short) {
    Current().injected = true;
    return std::min<std::int64_t>(n, rule->amount >= 0 ? rule->amount : size / 2);
  }
  if (rule != nullptr && rule->mode == FakeMode::Zero) {
    Current().injected = true;
    return 0;
  }
  return n;
}

// End measures the active handle's data, the journal's or the file's; callers run KnownHandle
// first, so the active handle is the one being moved.
std::int64_t FakePlatform::MoveBase(MoveMethod method) const {
  switch (method) {
    case MoveMethod::Current:
      return position;
    case MoveMethod::End:
      return static_cast<std::int64_t>(const_cast<FakePlatform*>(this)->DataOf(active_).size());
    case MoveMethod::Begin:
      break;
  }
  return 0;
}

// An unknown handle leaves everything unchanged. The old position is saved only if its handle is
// still open, because CloseFile drops a closed handle's entry.
void FakePlatform::SwitchTo(FileHandle file) {
  if (file == active_ || handles_.count(file) == 0) return;
  if (handles_.count(active_) != 0) positions_[active_] = position;
  position = positions_[file];
  active_ = file;
}

// On success this also makes `file` active, so later code reads and writes its own position.
bool FakePlatform::KnownHandle(FileHandle file) {
  if (handles_.count(file) != 0) {
    SwitchTo(file);
    return true;
  }
  Failed(kFakeErrorInvalidHandle);
  return false;
}

// With split_fails alone the record is not marked injected; only a matching rule marks it.
bool FakePlatform::SplitCommandLine(ArgumentList& args) {
  const FakeRule* rule = Begin(FakeCall::SplitCommandLine, 0);
  if (split_fails || (rule != nullptr && rule->mode == FakeMode::Fail)) {
    Current().injected = rule != nullptr;
    Current().result = 0;
    args = ArgumentList{};
    return false;
  }
  args = ArgumentList{};
  // A count of 2 hands out only the path, and a count of 3 or more also hands out the value.
  args.count = argument_count;
  args.path = argument_count >= 2 ? argument_path.c_str() : nullptr;
  // The count and path stay filled, but the value and block stay null, so a following
  // ReleaseArguments logs 0.
  if (value_not_utf8) {
    last_error_ = kErrorNoUnicodeTranslation;
    Current().result = 0;
    return false;
  }
  args.value = argument_count >= 3 ? argument_value.c_str() : nullptr;
  // The block only has to be non-null and unique; it points at a member char and is never freed.
  args.block = &arguments_block_;
  Current().result = 1;
  return true;
}

void FakePlatform::ReleaseArguments(ArgumentList& args) {
  // Logs 1 when the list carries a block; this call cannot fail.
  Begin(FakeCall::ReleaseArguments, args.block != nullptr ? 1 : 0);
  ++arguments_released;
}

// A Fail rule is checked before the size limit, then the allocator; a size of 0 still asks for 1
// byte so success always returns a distinct non-null block.
void* FakePlatform::Allocate(std::uint64_t size, bool zeroed) {
  const FakeRule* rule = Begin(FakeCall::Allocate, static_cast<std::int64_t>(size), zeroed);
  if (FailedByRule(rule)) return nullptr;
  if (size > max_allocation) {
    Failed(kFakeErrorNotEnoughMemory);
    return nullptr;
  }
  const std::size_t bytes_wanted = size == 0 ? 1 : static_cast<std::size_t>(size);
  void* block = zeroed ? std::calloc(bytes_wanted, 1) : std::malloc(bytes_wanted);
  if (block == nullptr) {
    Failed(kFakeErrorNotEnoughMemory);
    return nullptr;
  }
  if (!zeroed) std::memset(block, 0xA5, bytes_wanted);  // make reliance on zeros show
  // Counts only successful blocks; Release decrements it for each non-null block, so a test can
  // check that every allocation was released.
  ++live_allocations_;
  Current().result = 1;
  return block;
}

void FakePlatform::Release(void* block) {
  Begin(FakeCall::Release, block != nullptr ? 1 : 0);
  // Releasing null is logged with a = 0 and does nothing else.
  if (block == nullptr) return;
  std::free(block);
  --live_allocations_;
}

FileHandle FakePlatform::OpenExisting(const PathChar* name) {
  const FakeRule* rule = Begin(FakeCall::OpenExisting, 0);
  if (FailedByRule(rule)) return kInvalidHandle;
  // The whole name must equal `path`; any other name fails as not found.
  if (name == nullptr || path != name) {
    Failed(kFakeErrorFileNotFound);
    return kInvalidHandle;
  }
  if (read_only) {
    Failed(kFakeErrorAccessDenied);
    return kInvalidHandle;
  }
  // Handles count up from 100 and are never reused. The new handle becomes active at position 0
  // after the previous handle's position is saved.
  const FileHandle handle = next_handle_++;
  if (handles_.count(active_) != 0) positions_[active_] = position;
  handles_.insert(handle);
  active_ = handle;
  position = 0;
  Current().result = handle;
  return handle;
}

std::uint32_t FakePlatform::QueryFileType(FileHandle file) {
  const FakeRule* rule = Begin(FakeCall::QueryFileType, 0);
  // The handle is checked before the rule, so an unknown handle fails as invalid even when a Fail
  // rule matches.
  if (!KnownHandle(file)) {
    Current().result = kFileTypeUnknown;
    return kFileTypeUnknown;
  }
  if (FailedByRule(rule)) {
    Current().result = kFileTypeUnknown;
    return kFileTypeUnknown;
  }
  Current().result = file_type;
  return file_type;
}

std::uint32_t FakePlatform::SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) {
  const FakeRule* rule = Begin(FakeCall::SetPointer, distance, static_cast<std::int64_t>(method));
  if (!KnownHandle(file)) return kInvalidSetFilePointer;
  if (FailedByRule(rule)) return kInvalidSetFilePointer;
  // A 10-byte file moved by -1 from End lands at 9.
  const std::int64_t wanted = MoveBase(method) + distance;
  if (wanted < 0) {
    Failed(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  // 0xFFFFFFFF is the refusal value itself: no move may end there.
  if (wanted > kLargest32BitPosition) {
    Failed(kFakeErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  position = wanted;
  last_error_ = kErrorNone;
  Current().result = wanted;
  return static_cast<std::uint32_t>(wanted);
}

bool FakePlatform::SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                                std::int64_t* new_position) {
  const FakeRule* rule = Begin(FakeCall::SetPointer64, distance, static_cast<std::int64_t>(method));
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  // No upper bound applies, so the position may pass the end; reads there then move nothing, and a
  // write fills the gap with zero bytes.
  const std::int64_t wanted = MoveBase(method) + distance;
  if (wanted < 0) {
    Failed(kErrorNegativeSeek);
    return false;
  }
  position = wanted;
  if (new_position != nullptr) *new_position = wanted;
  Current().result = wanted;
  return true;
}

bool FakePlatform::ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                             std::uint32_t* done) {
  const FakeRule* rule = Begin(FakeCall::ReadBytes, size);
  *done = 0;
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  std::vector<std::uint8_t>& data = DataOf(file);
  const auto length = static_cast<std::int64_t>(data.size());
  // Reading at or past the end of a pipe whose writers are closed fails with broken pipe; a read
  // of zero bytes never does.
  if (position >= length && size > 0 && file_type == kFileTypePipe && pipe_writer_closed) {
    Failed(kErrorBrokenPipe);
    return false;
  }
  // The bytes available are clamped at 0, then TransferSize applies any Short or Zero rule; a
  // 4096-byte read at position 6 of 10 bytes moves 4.
  const std::int64_t n = TransferSize(
      rule, std::min<std::int64_t>(size, std::max<std::int64_t>(length - position, 0)), size);
  if (n > 0) std::memcpy(destination, data.data() + position, static_cast<std::size_t>(n));
  position += n;
  *done = static_cast<std::uint32_t>(n);
  Current().result = n;
  return true;
}

bool FakePlatform::WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                              std::uint32_t* done) {
  const FakeRule* rule = Begin(FakeCall::WriteBytes, size);
  *done = 0;
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  // Writes land at `position`, growing the data when they run past its end.
  const std::int64_t n = TransferSize(rule, size, size);
  if (n > 0) {
    std::vector<std::uint8_t>& data = DataOf(file);
    const auto end = static_cast<std::size_t>(position + n);
    if (data.size() < end) data.resize(end);
    std::memcpy(data.data() + position, source, static_cast<std::size_t>(n));
    // Only a write that moved bytes counts as a change, so a write under a Zero rule leaves the
    // modification time alone.
    Touched(file);
  }
  position += n;
  *done = static_cast<std::uint32_t>(n);
  Current().result = n;
  return true;
}

bool FakePlatform::WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                                 std::uint32_t* done) {
  std::uint64_t sum = 0;
  // The sum is taken before Begin so the record can carry it as `a`.
  for (std::uint32_t i = 0; i < count; ++i) sum += runs[i].size;
  const FakeRule* rule = Begin(FakeCall::WriteGathered, static_cast<std::int64_t>(sum), count);
  *done = 0;
  if (!KnownHandle(file)) return false;
  // These checks run after the handle check but before any rule, so a bad run list fails as an
  // invalid parameter either way.
  if (count == 0 || count > kMaxGatheredRuns || sum > UINT32_MAX) {
    Failed(kFakeErrorInvalidParameter);
    return false;
  }
  if (FailedByRule(rule)) return false;
  std::int64_t n =
      TransferSize(rule, static_cast<std::int64_t>(sum), static_cast<std::uint32_t>(sum));
  Current().result = n;
  *done = static_cast<std::uint32_t>(n);
  // Bytes are taken run by run until the transfer size is used up; with runs of 3 and 5 bytes and
  // a Short amount of 4, all 3 come from the first run and 1 from the second.
  for (std::uint32_t i = 0; i < count && n > 0; ++i) {
    const std::int64_t take = n < runs[i].size ? n : runs[i].size;
    const auto end = static_cast<std::size_t>(position + take);
    if (bytes.size() < end) bytes.resize(end);
    std::memcpy(bytes.data() + position, runs[i].bytes, static_cast<std::size_t>(take));
    position += take;
    n -= take;
  }
  return true;
}

bool FakePlatform::SetEnd(FileHandle file) {
  SwitchTo(file);  // the log shows this handle's position
  const FakeRule* rule = Begin(FakeCall::SetEnd, position);
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  // Cuts the data at the handle's position, or pads it with zero bytes when the position lies past
  // the end.
  DataOf(file).resize(static_cast<std::size_t>(position));
  Touched(file);
  Current().result = 1;
  return true;
}

// Only answers whether the file may reach `length`; no bytes change.
bool FakePlatform::CheckRoom(FileHandle file, std::int64_t length) {
  const FakeRule* rule = Begin(FakeCall::CheckRoom, length);
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  if (room_limit >= 0 && length > room_limit) {
    Failed(room_error);
    return false;
  }
  Current().result = 1;
  return true;
}

bool FakePlatform::Reserve(FileHandle file, std::int64_t length) {
  const FakeRule* rule = Begin(FakeCall::Reserve, length);
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  if (length < 0) {
    Failed(kFakeErrorInvalidParameter);
    return false;
  }
  std::vector<std::uint8_t>& data = DataOf(file);
  // Reserve only grows; a length at or below the current size changes nothing and still succeeds.
  if (static_cast<std::uint64_t>(length) > data.size()) {
    data.resize(static_cast<std::size_t>(length));
    Touched(file);
  }
  Current().result = 1;
  return true;
}

bool FakePlatform::TryLockForFill(FileHandle file) {
  const FakeRule* rule = Begin(FakeCall::TryLockForFill, 0);
  if (!KnownHandle(file)) return false;
  if (FailedByRule(rule)) return false;
  // Another fill's lock, or one that another of this run's handles holds.
  if (lock_held_elsewhere_until < 0 || clock_ms < lock_held_elsewhere_until ||
      (LockHeld() && lock_holder_ != file)) {
    last_error_ = kErrorLockViolation;
    Current().result = 0;
    return false;
  }
  lock_holder_ = file;
  Current().result = 1;
  return true;
}

bool FakePlatform::UnlockForFill(FileHandle file) {
  const FakeRule* rule = Begin(FakeCall::UnlockForFill, 0);
  if (!KnownHandle(file)) return false;
  // The lock is dropped before the rule is checked; unlocking a handle that holds nothing still
  // succeeds.
  if (file == lock_holder_)
    lock_holder_ = kInvalidHandle;  // a failed unlock still ends with the close
  if (FailedByRule(rule)) return false;
  Current().result = 1;
  return true;
}

void FakePlatform::Pause(std::uint32_t milliseconds) {
  Begin(FakeCall::Pause, milliseconds);
  // The only place the fake's clock moves.
  clock_ms += milliseconds;
}

bool FakePlatform::CloseFile(FileHandle file) {
  const FakeRule* rule = Begin(FakeCall::CloseFile, 0);
  if (!KnownHandle(file)) return false;
  handles_.erase(file);  // the handle is gone even when the close reports failure
  // Closing the journal's handle means later Sync and SetModified calls treat any handle as the
  // file's.
  if (file == journal_handle_) journal_handle_ = kInvalidHandle;
  positions_.erase(file);
  if (file == lock_holder_) lock_holder_ = kInvalidHandle;  // and so is its lock
  if (FailedByRule(rule)) return false;
  Current().result = 1;
  return true;
}

void FakePlatform::HoldInterrupts() {
  Begin(FakeCall::HoldInterrupts, 0);
  interrupts_held = true;
}

std::int32_t FakePlatform::PendingInterrupt() {
  Begin(FakeCall::PendingInterrupt, 0);
  // Reports 0 while interrupts are not held, even if an unheld signal arrived.
  const std::int32_t came = interrupts_held ? held_signal : 0;
  Current().result = came;
  return came;
}

void FakePlatform::ReleaseInterrupts() {
  Begin(FakeCall::ReleaseInterrupts, 0);
  if (interrupts_held && held_signal != 0) {
    // A held signal counts as ending the process here, and the number of report lines written by
    // then is kept.
    ended_by_signal = held_signal;
    reports_before_end = reports.size();
  }
  interrupts_held = false;
  held_signal = 0;
}

std::uint32_t FakePlatform::LastError() {
  Begin(FakeCall::LastError, 0);
  // Reading the last error is itself logged and does not clear it.
  Current().result = last_error_;
  return last_error_;
}

const PathChar* FakePlatform::Setting(const char* variable) {
  const auto found = settings.find(variable);
  // An empty value counts as unset, just like a missing variable.
  return found == settings.end() || found->second.empty() ? nullptr : found->second.c_str();
}

void FakePlatform::WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                               const PathChar* template_path) {
  // Each call replaces the destination and template kept from any earlier call, and appends `size`
  // bytes of `line` as a new entry.
  report_destination = destination;
  report_template = template_path != nullptr ? template_path : std::basic_string<PathChar>();
  reports.emplace_back(line, static_cast<std::size_t>(size));
}

bool FakePlatform::WriteStandardOutput(const char* text, std::int32_t size) {
  // A nonzero standard_output_error fails every write with that code and keeps nothing.
  if (standard_output_error != 0) {
    last_error_ = standard_output_error;
    return false;
  }
  standard_output.append(text, static_cast<std::size_t>(size));
  return true;
}

// The fake's codes have names of their own, so that a report's words can be
// checked; any other code has none.
std::int32_t FakePlatform::DescribeError(std::uint32_t code, char* text, std::int32_t capacity) {
  const char* words = FakeErrorName(code);
  if (words == nullptr) return 0;
  const auto length = static_cast<std::int32_t>(std::strlen(words));
  // Text is cut at `capacity` with no terminator added: "fake: disk full" into 10 bytes stores
  // "fake: disk" and returns 10.
  const std::int32_t stored = length < capacity ? length : capacity;
  std::memcpy(text, words, static_cast<std::size_t>(stored));
  return stored;
}

void FakePlatform::SettleDisk() {
  // Unlogged: makes the current file, journal and folder entry what a power loss would find.
  durable_bytes = bytes;
  durable_modified = identity.modified;
  durable_journal = journal;
  durable_journal_exists = journal_exists;
}

bool FakePlatform::IdentifyFile(FileHandle file, FileIdentity* found) {
  const FakeRule* rule = Begin(FakeCall::IdentifyFile, 0);
  if (!KnownHandle(file) || FailedByRule(rule)) return false;
  *found = identity;
  // Identity comes from `identity`, but the length is that of the handle's own data, so the
  // journal's handle reports the journal's length.
  found->length = static_cast<std::int64_t>(DataOf(file).size());
  Current().result = 1;
  return true;
}

// The result logged is the JournalFound value's number.
JournalFound FakePlatform::FindJournal(const PathChar* name, FileHandle file,
                                       FileHandle* journal_handle) {
  const FakeRule* rule = Begin(FakeCall::FindJournal, 0);
  *journal_handle = kInvalidHandle;
  JournalFound found = JournalFound::Unreachable;
  // When the handle or a rule fails, Failed has already set the error, and the result is then
  // overwritten with the Unreachable value.
  if (name == nullptr || !KnownHandle(file) || FailedByRule(rule) || journal_unreachable) {
    if (journal_unreachable) Failed(kFakeErrorInvalidParameter);
  } else if (!journal_exists) {
    found = JournalFound::None;
  } else if (journal_not_regular) {
    found = JournalFound::NotRegular;
  } else if (journal_owner != user && journal_owner != identity.owner) {
    found = JournalFound::NotOwned;
  } else if (journal_open_to_others) {
    found = JournalFound::OpenToOthers;
  } else {
    found = JournalFound::Found;
    // The journal opened here becomes the handle DataOf, SyncFile and SetModified treat as the
    // journal's.
    journal_handle_ = next_handle_++;
    if (handles_.count(active_) != 0) positions_[active_] = position;
    handles_.insert(journal_handle_);
    active_ = journal_handle_;
    position = 0;
    *journal_handle = journal_handle_;
  }
  Current().result = static_cast<std::int64_t>(found);
  return found;
}

FileHandle FakePlatform::CreateJournal() {
  const FakeRule* rule = Begin(FakeCall::CreateJournal, 0);
  if (FailedByRule(rule)) return kInvalidHandle;
  // No handle is needed. An existing journal fails as access denied, and an unreachable name as an
  // invalid parameter.
  if (journal_exists || journal_unreachable) {
    Failed(journal_exists ? kFakeErrorAccessDenied : kFakeErrorInvalidParameter);
    return kInvalidHandle;
  }
  // The new journal is empty, owned by the running user and closed to others; durable state does
  // not change until SyncFile or SyncJournalFolder.
  journal_exists = true;
  journal.clear();
  journal_owner = user;
  journal_open_to_others = false;
  journal_not_regular = false;
  ++journals_created;
  journal_handle_ = next_handle_++;
  if (handles_.count(active_) != 0) positions_[active_] = position;
  handles_.insert(journal_handle_);
  active_ = journal_handle_;
  position = 0;
  Current().result = journal_handle_;
  return journal_handle_;
}

bool FakePlatform::RemoveJournal() {
  const FakeRule* rule = Begin(FakeCall::RemoveJournal, 0);
  if (FailedByRule(rule)) return false;
  if (!journal_exists) {
    Failed(kFakeErrorFileNotFound);
    return false;
  }
  // An open handle keeps reading and writing bytes no name leads to any more.
  journal_exists = false;
  journal.clear();
  Current().result = 1;
  return true;
}

bool FakePlatform::SyncFile(FileHandle file) {
  // The journal's handle syncs only the journal's bytes; whether its name exists becomes durable
  // only through SyncJournalFolder.
  const FakeRule* rule = Begin(FakeCall::SyncFile, file == journal_handle_ ? 1 : 0);
  if (!KnownHandle(file) || FailedByRule(rule)) return false;
  if (file == journal_handle_) {
    durable_journal = journal;
  } else {
    durable_bytes = bytes;
    durable_modified = identity.modified;
  }
  Current().result = 1;
  return true;
}

bool FakePlatform::SyncJournalFolder() {
  const FakeRule* rule = Begin(FakeCall::SyncJournalFolder, 0);
  if (FailedByRule(rule)) return false;
  // The entry's creation or removal is now durable; a journal removed takes
  // its bytes with it.
  durable_journal_exists = journal_exists;
  if (!journal_exists) durable_journal.clear();
  Current().result = 1;
  return true;
}

bool FakePlatform::SetModified(FileHandle file, std::int64_t modified) {
  const FakeRule* rule = Begin(FakeCall::SetModified, file == journal_handle_ ? 1 : 0);
  if (!KnownHandle(file) || FailedByRule(rule)) return false;
  // The journal's handle is accepted and succeeds, but only the file's modification time is ever
  // set.
  if (file != journal_handle_) identity.modified = modified;
  Current().result = 1;
  return true;
}
