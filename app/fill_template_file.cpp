// The run sequence: its steps in order, each a short function over one
// record that holds what the run owns and what it has found.
#include "app/fill_template_file.h"

#include <cstdint>

#include "app/command_option.h"
#include "app/outcome_reasons.h"
#include "app/report.h"
#include "app/setting_table.h"
#include "app/template_place.h"
#include "app/unit_pass_sink.h"
#include "format/counting_sink.h"
#include "format/format_template.h"
#include "stream/byte_order_mark.h"
#include "stream/fill_file.h"
#include "stream/journal/journal.h"
#include "stream/output_writer.h"
#include "stream/text_read.h"

namespace {

// One run: what it was asked for, what it holds and what it has found. It
// owns the argument list, the file and the template buffer, and Stop()
// gives them back in one fixed order. The template's code unit is a byte,
// or a UTF-16 file's 16-bit unit: the run's steps are written once over it.
template <class Unit>
struct Run {
  Platform& os;
  FillResult& result;              // the caller's record, or a scratch one
  bool reasons;                    // the caller wants the reasons, with the platform's codes
  const PathChar* report_to;       // FILLTEMPLATE_REPORT, or null for no report
  const PathChar* path = nullptr;  // the path as given, while the argument list lives
  RunSettings settings{};          // what the settings read with the arguments decided

  // What the run holds.
  ArgumentList args;
  bool releases_arguments = false;  // from the setting's check on, but for a stop at the open
  FillFileOf<Unit> record;
  FillFileOf<Unit>* file = nullptr;  // the record, while the file is open
  bool releases_buffer = false;      // from the measure on: the buffer, or null when none was had
  Unit* template_bytes = nullptr;

  // What the run has found.
  std::int32_t measured = 0;       // the file's length after the open, in bytes
  TextRead<Unit> read{};           // the template, as the read of the whole file gave it
  std::int64_t output_length = 0;  // the output's length on the file in bytes, CR LF counted

  // A journaled fill: the dry run's probe of the output, and the journal.
  JournalStep journal_step{};
  OutputProbe probe{};
  Journal journal{};
};

// How the write phase went: each step's result, as Conclude() needs them.
struct WriteOutcome {
  bool rewrites = false;  // there was something to write or to cut
  bool cuts = false;      // the output is shorter than the file
  bool wrote = false;
  std::uint32_t write_error = 0;
  CutResult cut = CutResult::Untouched;
  std::uint32_t cut_error = 0;
  bool closed = false;
  std::uint32_t close_error = 0;
  // A journaled fill's end: the journal removed after the file was made
  // durable, or the file put back from it, or neither (kept).
  bool committed = false;
  bool rolled_back = false;
  bool sync_failed = false;  // the writes went through, the file's sync did not
};

// The platform's code for the call that just failed, read (a platform call
// of its own) only for a report.
template <class Unit>
std::uint32_t LastCode(Run<Unit>& run) {
  return run.reasons ? run.os.LastError() : 0;
}

// Records how the run ends and, when asked, reports it, while the path is
// still there: every path through the run comes here before the argument
// list is given back. The report is no platform call of the fill's own.
// Interrupts are held from the file's first change on: a signal that came
// meanwhile is noted first, so that the line says it ends the process, and
// takes its effect once the line is written (the argument list is then left
// to the process's end). Without a hold, both calls do nothing. One copy for
// both units.
[[gnu::noinline]] void ReportAndLetSignalsIn(Platform& os, const PathChar* report_to,
                                             const PathChar* path, FillResult& result) {
  result.signal = os.PendingInterrupt();
  ReportRun(os, os, report_to, path, result);
  os.ReleaseInterrupts();
}

template <class Unit>
ExitStatus End(Run<Unit>& run, ExitStatus status, Reason reason, std::uint32_t system_error = 0) {
  run.result.status = status;
  run.result.reason = reason;
  run.result.system_error = system_error;
  ReportAndLetSignalsIn(run.os, run.report_to, run.path, run.result);
  return status;
}

// Ends the run, giving back what it holds in the fixed order: the file
// closed, the template buffer released, the run recorded and reported,
// then the argument list released.
template <class Unit>
ExitStatus Stop(Run<Unit>& run, ExitStatus status, Reason reason, std::uint32_t system_error = 0) {
  CloseJournal(run.journal);
  ReleaseProbe(run.probe);
  if (run.file != nullptr) CloseFillFile(run.file);
  run.file = nullptr;
  if (run.releases_buffer) run.os.Release(run.template_bytes);
  run.template_bytes = nullptr;
  if (run.read.places.at != nullptr) run.os.Release(run.read.places.at);
  run.read.places = {};
  End(run, status, reason, system_error);
  if (run.releases_arguments) run.os.ReleaseArguments(run.args);
  return status;
}

// Every refusal from the setting's check on: nothing has been written, so
// the file holds what the open left in it.
template <class Unit>
ExitStatus Refuse(Run<Unit>& run, Reason reason, std::uint32_t system_error = 0) {
  return Stop(run, ExitStatus::Refused, reason, system_error);
}

// --version or --help: the text on standard output instead of a fill. A
// text that standard output did not take whole (a full disk, a closed pipe)
// is a failure the caller must see, as a script that reads the version
// would otherwise take an empty answer for one.
ExitStatus Answer(Run<std::uint8_t>& run, CommandOption option) {
  const char* text = CommandOptionText(option);
  std::int32_t size = 0;
  while (text[size] != '\0') ++size;
  const bool shown = run.os.WriteStandardOutput(text, size);
  run.path = nullptr;  // the one argument is the option, not a file
  run.releases_arguments = true;
  if (!shown) return Stop(run, ExitStatus::Refused, Reason::StandardOutput, LastCode(run));
  return Stop(run, ExitStatus::Filled,
              option == CommandOption::Version ? Reason::Version : Reason::Help);
}

// 1. The arguments: the split, an option, the count, and the settings read
// once the arguments are counted. A stop at the split or the count
// leaves the list to the process's end.
bool TakeArguments(Run<std::uint8_t>& run, ExitStatus& ended) {
  const bool split = run.os.SplitCommandLine(run.args);
  run.path = run.args.path;
  if (!split) {
    const bool bad_value = run.args.count >= 3 && LastCode(run) == kErrorNoUnicodeTranslation;
    ended =
        End(run, ExitStatus::Refused, bad_value ? Reason::ValueNotUtf8 : Reason::MissingArguments);
    return false;
  }
  const CommandOption option =
      run.args.count == 2 ? CommandOptionOf(run.args.path) : CommandOption::None;
  if (option != CommandOption::None) {
    ended = Answer(run, option);
    return false;
  }
  if (run.args.count < 3) {
    ended = End(run, ExitStatus::Refused, Reason::MissingArguments);
    return false;
  }
  run.releases_arguments = true;
  const RefusedSetting refused = ReadSettings(run.os, SettingTime::Arguments, run.settings);
  run.result.encoding = run.settings.encoding;
  if (refused.variable != nullptr) {
    run.result.setting_variable = refused.variable;
    run.result.setting_refusal = refused.refusal;
    run.result.setting = refused.value;
    ended = Refuse(run, Reason::Setting);
    return false;
  }
  return true;
}

// Waits while another fill holds the file, trying again at growing
// intervals so that a short wait ends soon after the other fill and a long
// one costs little, for at most kFillLockWaitLimit.
template <class Unit>
void WaitForOtherFills(FillLock& lock, FillFileOf<Unit>* file, OpenFailure& why) {
  std::uint32_t waited = 0;
  std::uint32_t pause = 1;
  while (why.error == OpenError::FillLockBusy && waited < kFillLockWaitLimit) {
    lock.Pause(pause);
    waited += pause;
    pause = pause < 32 ? pause * 2 : 32;
    RetryFillLock(file, &why);
  }
}

// A journal a killed fill left beside the file, finished or rolled back
// under the lock before anything else touches the file; and for a
// journaled fill, what it needs (a lock, a file on a disk, a name for the
// journal) checked. A refusal here ends the process at once.
template <class Unit>
bool Recover(Run<Unit>& run, ExitStatus& ended) {
  run.journal_step.keep_codes = run.reasons;
  const bool went_on =
      RecoverFromJournal(run.file->file, run.args.path, run.settings.journal, &run.journal_step);
  run.result.journal_recovery = run.journal_step.recovery;
  if (went_on) return true;
  run.releases_arguments = false;
  run.result.journal_refusal = run.journal_step.refusal;
  ended = Stop(run, ExitStatus::Refused, Reason::Journal, run.journal_step.error);
  return false;
}

// 2. The open, and the wait for another fill of the file. A run that stops
// here ends the process at once: the argument list stays with it.
template <class Unit>
bool OpenAndWait(Run<Unit>& run, ExitStatus& ended) {
  OpenFailure why;
  why.keep_codes = run.reasons;
  run.file = OpenFillFile(run.os, run.args.path, run.record, &why);
  if (run.file != nullptr) {
    WaitForOtherFills(run.os, run.file, why);
    if (why.error == OpenError::None && !Recover(run, ended)) return false;
    if (why.error == OpenError::None && CheckFileByteOrder(run.file, &why) &&
        RemoveFinalEndMark(run.file, &why)) {
      return true;
    }
  }
  run.releases_arguments = false;
  const OutcomeCause cause = RowFor(why.error);
  run.result.open_step = cause.open_step;
  ended = Stop(run, ExitStatus::Refused, cause.reason, why.system_error);
  return false;
}

// 3. The measure, and the template buffer of its size plus 1024 bytes.
template <class Unit>
bool MeasureAndTakeBuffer(Run<Unit>& run, ExitStatus& ended) {
  run.releases_buffer = true;
  // -1: a refused move, 2 GiB or more, or a device or pipe that cannot say
  // where it is. Either way the buffer and the read would not match the file.
  run.measured = MeasureFile(run.file);
  if (run.measured < 0) {
    ended = Refuse(run, Reason::TooLarge);
    return false;
  }
  // The size plus 1024 in 32-bit arithmetic, widened with its sign: from
  // 2^31 - 1024 bytes on, the request wraps to an impossible size and the
  // allocation refuses it.
  const auto request = static_cast<std::int32_t>(static_cast<std::uint32_t>(run.measured) + 1024u);
  run.template_bytes = static_cast<Unit*>(
      run.os.AllocatePlaced(static_cast<std::uint64_t>(static_cast<std::int64_t>(request))));
  if (run.template_bytes != nullptr) return true;
  // The run's fixed order for a refusal for want of a buffer: the argument
  // list released, then the file closed (Stop() closes first).
  ended = End(run, ExitStatus::Refused, request < 0 ? Reason::TooLarge : Reason::NoMemory);
  run.os.ReleaseArguments(run.args);
  CloseFillFile(run.file);
  run.file = nullptr;
  return false;
}

// 4. The read of the whole file, and 5. the check that the template it
// stored covers the file.
template <class Unit>
bool ReadTemplate(Run<Unit>& run, ExitStatus& ended) {
  // The file is read as it lies on disk (file form), in units.
  run.read = ReadWholeFile(run.file, run.template_bytes, run.measured);
  const OutcomeCause cause = RowFor(run.read.coverage);
  if (cause.reason == Reason::Filled) return true;
  if (cause.placed) {
    PlaceAt(run.result, run.template_bytes, static_cast<std::size_t>(run.read.stopped_at));
    if constexpr (sizeof(Unit) == 1) {
      run.result.byte_order_mark = StartsWithByteOrderMark(run.template_bytes, run.read.size);
    }
  }
  ended = Refuse(run, cause.reason, run.read.error_code);
  return false;
}

// The template the read stored: no zero byte lies within it (the read
// checked), so both passes can skip looking for its end.
template <class Unit>
std::size_t TemplateSize(const Run<Unit>& run) {
  return static_cast<std::size_t>(run.read.size);
}

// Where the read found the `%` units: both passes take the places it kept,
// and search only past them, between the first and the last.
template <class Unit>
PercentBounds Percents(const Run<Unit>& run) {
  const PercentPlaces& places = run.read.places;
  return PercentBounds{static_cast<std::size_t>(run.read.percents.from),
                       static_cast<std::size_t>(run.read.percents.to), places.at,
                       static_cast<std::size_t>(places.count),
                       static_cast<std::size_t>(places.at != nullptr ? places.to : 0)};
}

// 6. The dry run, which decides whether the fill can go through before the
// file is touched: the formatter's refusals and a value it cannot write show
// up here, and the output's length on the file is known in advance.
template <class Unit>
bool JournalDryRun(Run<Unit>& run, ExitStatus& ended);

template <class Unit>
bool DryRun(Run<Unit>& run, ExitStatus& ended) {
  if (run.settings.journal) return JournalDryRun(run, ended);
  OutputSizeSinkOf<Unit> counter;
  decltype(auto) sink = PassSink(counter);
  FormatStop stop;
  if (FormatTemplateSpan(sink, run.read.units, TemplateSize(run), run.args.value, &stop,
                         Percents(run), run.result.encoding) < 0) {
    const Reason reason = DescribeFormatStop(run.result, stop, run.read.units);
    ended = Refuse(run, reason);
    return false;
  }
  // The read counted the template's LFs, the dry run the value's.
  run.output_length =
      TextLengthOnFile<Unit>(counter.bytes, run.read.line_feeds + counter.line_feeds);
  if (run.output_length > INT32_MAX) {
    ended = Refuse(run, Reason::OutputTooLarge);
    return false;
  }
  return true;
}

// A journaled fill's dry run: the output as it will lie in the file, to
// the probe, which finds the first change and sums each block for the
// journal, in the same pass that finds the formatter's refusals.
template <class Unit>
bool JournalDryRun(Run<Unit>& run, ExitStatus& ended) {
  run.probe.memory = &run.os;
  run.probe.original = reinterpret_cast<const std::uint8_t*>(run.template_bytes);
  run.probe.original_length = run.measured;
  run.probe.swap_units = run.file->file.swap_units;
  run.file->probe = &run.probe;
  OutputWriterOf<Unit> writer;
  writer.file = run.file;
  writer.template_start = run.read.units;
  writer.line_ends = &run.read.line_ends;
  // The probe takes the template's own stretches where they lie, as runs,
  // with no copy into the staging.
  // The output's length is not known yet: the staging is sized for one as
  // long as the file, and a longer one goes through it in more pieces.
  writer.output_length = run.measured + 1024;
  decltype(auto) sink = PassSink(writer);
  FormatStop stop;
  const bool formatted = FormatTemplateSpan(sink, run.read.units, TemplateSize(run), run.args.value,
                                            &stop, Percents(run), run.result.encoding) >= 0;
  const bool probed = FinishOutputWrite(writer) && FinishProbe(run.probe);
  run.file->probe = nullptr;
  if (!formatted) {
    ended = Refuse(run, DescribeFormatStop(run.result, stop, run.read.units));
    return false;
  }
  run.output_length = run.probe.at;
  if (!probed || run.output_length > INT32_MAX) {
    ended = Refuse(run, probed ? Reason::OutputTooLarge : Reason::NoMemory);
    return false;
  }
  return true;
}

// Holds the interrupts when the fill will change the file: it writes, or
// cuts a disk file that is longer than the output (`cut_from`). One copy
// for both units.
void HoldIfChanging(Interrupts& interrupts, std::int64_t output_length, std::int64_t cut_from) {
  if (output_length > 0 || cut_from > 0) interrupts.HoldInterrupts();
}

// 7. The limits and the claim of room. Every limit that can be known is
// checked before the file is touched: a file-size limit fails every write
// that ends past it, whether the file grows or not, and a full disk is
// found without the claim, which may stamp the file even when it fails.
// Then the room is claimed, so that another writer taking the last blocks
// meanwhile still refuses the fill instead of breaking it off half-way.
// Nothing may fail between the claim and the first write: a refusal would
// leave the file longer. From the claim, or the first write, until the run
// is reported, a signal that would end the process waits (Interrupts), so
// that it never leaves the file half written.
template <class Unit>
bool CheckLimitsAndClaim(Run<Unit>& run, ExitStatus& ended) {
  if (!RewindFile(run.file)) {
    ended = Refuse(run, Reason::ReadFailed, LastCode(run));
    return false;
  }
  OpenFile& file = run.file->file;
  const bool disk = file.kind == FileKind::Disk;
  // A journal takes room on the same disk before the file grows.
  const std::int64_t longest = run.output_length > run.measured ? run.output_length : run.measured;
  const std::int64_t needed =
      run.settings.journal ? longest + JournalSize(run.probe) : run.output_length;
  bool room = !disk || FileHasRoom(file, needed);
  if (room) HoldIfChanging(run.os, run.output_length, disk ? run.measured : 0);
  if (room && run.settings.journal &&
      !MakeJournal(file, run.journal, run.probe, &run.journal_step)) {
    run.result.journal_refusal = run.journal_step.refusal;
    ended = Refuse(run, Reason::Journal, run.journal_step.error);
    return false;
  }
  room =
      room && !(disk && run.output_length > run.measured && !ReserveFile(file, run.output_length));
  if (!room) {
    const std::uint32_t code = LastCode(run);
    // Nothing changed: the journal goes with the refusal.
    if (run.settings.journal) DropJournal(file, run.journal);
    ended = Refuse(run, Reason::NoRoom, code);
    return false;
  }
  return true;
}

// The output, through a writer that goes to the file in large blocks.
template <class Unit>
bool WriteOutput(Run<Unit>& run) {
  OutputWriterOf<Unit> writer;
  writer.file = run.file;
  writer.template_start = run.read.units;
  writer.line_ends = &run.read.line_ends;
  // A journaled fill's output is staged and written in whole blocks.
  writer.gathers = !run.settings.journal;
  writer.output_length = run.output_length;
  decltype(auto) sink = PassSink(writer);
  bool wrote = FormatTemplateSpan(sink, run.read.units, TemplateSize(run), run.args.value, nullptr,
                                  Percents(run), run.result.encoding) >= 0;
  wrote = FinishOutputWrite(writer) && wrote;
  return wrote;
}

// 8. The write of the output from the file's first byte.
template <class Unit>
void Write(Run<Unit>& run, WriteOutcome& outcome) {
  outcome.cuts = run.file->file.kind == FileKind::Disk && run.output_length < run.measured;
  outcome.rewrites = run.output_length > 0 || outcome.cuts;
  run.file->whole_blocks = run.settings.journal;
  outcome.wrote = WriteOutput(run);
  run.result.write_cut_short = WriteCutShort(run.file);
  outcome.write_error = run.result.write_cut_short ? 0 : WriteErrorCode(run.file);
  run.result.bytes = FileBytesWritten(run.file);
}

// 9. The cut: bytes of the former content beyond the new end would
// otherwise stay.
template <class Unit>
void Cut(Run<Unit>& run, WriteOutcome& outcome) {
  if (!outcome.wrote || !outcome.cuts) return;
  outcome.cut = CutFile(run.file->file, run.output_length);
  if (outcome.cut != CutResult::Cut) outcome.cut_error = LastCode(run);
}

// A journaled fill, once the writes and the cut went through: the file made
// durable, then the journal removed, which commits the fill. A write, a
// cut or a sync that failed puts the file back from the journal instead;
// a journal that cannot do that stays for the next fill.
template <class Unit>
void SettleJournal(Run<Unit>& run, WriteOutcome& outcome) {
  if (!run.settings.journal) return;
  const bool written =
      (outcome.wrote || !outcome.rewrites) && (!outcome.cuts || outcome.cut == CutResult::Cut);
  if (written) {
    outcome.committed = CommitJournal(run.file->file, run.journal, &run.journal_step);
    if (outcome.committed) return;
    outcome.sync_failed = true;
  }
  const auto* original = reinterpret_cast<const std::uint8_t*>(run.template_bytes);
  outcome.rolled_back =
      RollBackFromJournal(run.file->file, run.journal, original, &run.journal_step);
  run.result.journal_recovery =
      outcome.rolled_back ? JournalRecovery::RolledBack : run.result.journal_recovery;
  run.result.journal_kept = !outcome.rolled_back;
}

// 10. The close: the lock given up, then the handle.
template <class Unit>
void Close(Run<Unit>& run, WriteOutcome& outcome) {
  outcome.closed = CloseFillFile(run.file) == 0;
  run.file = nullptr;
  if (!outcome.closed) outcome.close_error = LastCode(run);
}

// 11. How a run that began to write ends, from what each step gave: from
// the write on, any failure is status 2, unless there was nothing to write
// or cut, so that the file is already what the fill would make of it.
template <class Unit>
ExitStatus Conclude(Run<Unit>& run, const WriteOutcome& outcome) {
  if (outcome.sync_failed || outcome.rolled_back || run.result.journal_kept) {
    // A journaled fill that did not commit: put back (a refusal after all),
    // or left for the next fill to put back.
    const ExitStatus status = outcome.rolled_back ? ExitStatus::Refused : ExitStatus::WriteFailed;
    if (outcome.sync_failed) {
      run.result.journal_refusal = JournalRefusal::Unfinished;
      return Stop(run, status, Reason::Journal, run.journal_step.error);
    }
    if (!outcome.wrote) return Stop(run, status, Reason::WriteFailed, outcome.write_error);
    return Stop(run, status, RowFor(outcome.cut).reason, outcome.cut_error);
  }
  if (!outcome.wrote && outcome.rewrites) {
    // With nothing to write (only a cut to come), nothing has changed yet.
    return Stop(run, run.output_length == 0 ? ExitStatus::Refused : ExitStatus::WriteFailed,
                Reason::WriteFailed, outcome.write_error);
  }
  if (outcome.cuts && outcome.cut != CutResult::Cut) {
    // With nothing written, a cut that stopped before it set the file's end
    // has left the file as it was: a refusal, not a broken fill.
    const bool untouched = run.output_length == 0 && outcome.cut == CutResult::Untouched;
    return Stop(run, untouched ? ExitStatus::Refused : ExitStatus::WriteFailed,
                RowFor(outcome.cut).reason, outcome.cut_error);
  }
  // A close that fails after writes may have lost them; with nothing written
  // or cut, the file already is what the fill would make of it.
  if (!outcome.closed && outcome.rewrites) {
    return Stop(run, ExitStatus::WriteFailed, Reason::CloseFailed, outcome.close_error);
  }
  run.result.bytes = run.output_length;
  return Stop(run, ExitStatus::Filled, Reason::Filled);
}

// The steps from the open on, over the template's code unit.
template <class Unit>
ExitStatus FillFromOpen(Run<Unit>& run) {
  ExitStatus ended = ExitStatus::Refused;
  if (!OpenAndWait(run, ended) || !MeasureAndTakeBuffer(run, ended) || !ReadTemplate(run, ended) ||
      !DryRun(run, ended) || !CheckLimitsAndClaim(run, ended)) {
    return ended;
  }
  WriteOutcome outcome;
  Write(run, outcome);
  Cut(run, outcome);
  SettleJournal(run, outcome);
  Close(run, outcome);
  return Conclude(run, outcome);
}

// The run over a UTF-16 file's 16-bit units, going on with what the
// arguments' step took. Cold, which has the compiler build it, and the run's
// steps and the formatter it alone calls, for size, as the program's other
// code that runs once a fill is built: the loops over every unit, in the
// read, the writer and the line-end forms, are compiled elsewhere and stay
// as fast.
[[gnu::cold]] ExitStatus FillUnits(Run<std::uint8_t>& run) {
  Run<char16_t> units{.os = run.os,
                      .result = run.result,
                      .reasons = run.reasons,
                      .report_to = run.report_to,
                      .path = run.path,
                      .settings = run.settings,
                      .args = run.args,
                      .releases_arguments = run.releases_arguments,
                      .record = {}};
  return FillFromOpen(units);
}

// The arguments decide the unit: FILLTEMPLATE_ENCODING=utf-16 reads the
// file as UTF-16, in 16-bit units.
ExitStatus Fill(Run<std::uint8_t>& run) {
  ExitStatus ended = ExitStatus::Refused;
  if (!TakeArguments(run, ended)) return ended;
  if (run.result.encoding == WideEncoding::Utf16) return FillUnits(run);
  return FillFromOpen(run);
}

}  // namespace

ExitStatus FillTemplateFile(Platform& os, FillResult* result, const PathChar* report_to) {
  FillResult unasked;
  Run<std::uint8_t> run{.os = os,
                        .result = result != nullptr ? *result : unasked,
                        .reasons = result != nullptr || report_to != nullptr,
                        .report_to = report_to,
                        .args = {},
                        .record = {}};
  return Fill(run);
}

ExitStatus FillAndReport(Platform& os) {
  RunSettings settings;
  ReadSettings(os, SettingTime::Start, settings);
  return FillTemplateFile(os, nullptr, settings.report);
}
