#include "app/fill_template_file.h"

#include <cstdint>
#include <cstring>

#include "app/report.h"
#include "format/counting_sink.h"
#include "format/format_template.h"
#include "format/scan_table.h"
#include "stream/stream_sink.h"
#include "stream/text_stream.h"

namespace {

// The run's outcome as it is found; `result` is the caller's record, or a
// scratch one when none was asked for.
struct Run {
  Platform& os;
  FillResult& result;
  bool reasons;                    // the caller wants the reasons, with the platform's codes
  const PathChar* report_to;       // FILLTEMPLATE_REPORT, or null for no report
  const PathChar* path = nullptr;  // the path as given, while the argument list lives
};

// The platform's code for the call that just failed, read (a platform call
// of its own) only for a report.
std::uint32_t LastCode(Run& run) { return run.reasons ? run.os.LastError() : 0; }

// Records how the run ends and, when asked, reports it, while the path is
// still there: every path through the run comes here before the argument
// list is given back. The report is no platform call of the fill's own.
ExitStatus End(Run& run, ExitStatus status, Reason reason, std::uint32_t system_error = 0) {
  run.result.status = status;
  run.result.reason = reason;
  run.result.system_error = system_error;
  ReportRun(run.os, run.report_to, run.path, run.result);
  return status;
}

// The line and column of byte `offset` of the template: lines end at LF, and
// columns count bytes. The read turns only a CR LF pair into its LF, so
// both are the same as in the file on disk.
void PlaceAt(FillResult& result, const std::uint8_t* bytes, std::size_t offset) {
  std::int64_t line = 1;
  std::size_t line_start = 0;
  for (const std::uint8_t* at = bytes; at < bytes + offset;) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(bytes + offset - at));
    if (lf == nullptr) break;
    ++line;
    at = static_cast<const std::uint8_t*>(lf) + 1;
    line_start = static_cast<std::size_t>(at - bytes);
  }
  result.line = line;
  result.column = static_cast<std::int64_t>(offset - line_start) + 1;
}

// Every refusal after the read ends here: nothing has been written, so the
// file holds what the open left in it.
ExitStatus Refuse(Run& run, ArgumentList& args, TextStream* stream, void* template_bytes,
                  Reason reason, std::uint32_t system_error = 0) {
  CloseTextStream(stream);
  run.os.Release(template_bytes);
  End(run, ExitStatus::Refused, reason, system_error);
  run.os.ReleaseArguments(args);
  return ExitStatus::Refused;
}

// Where the file ends now, or -1: a second look at its length, taken only
// when a refusal is already certain, so the read position no longer matters.
std::int32_t LengthNow(TextStream* stream) {
  return MovePosition(stream, 0, SeekOrigin::End) == 0 ? MeasurePosition(stream) : -1;
}

// The template must be the file's whole content: a 1A that ends the read
// early, or a zero byte that ends the template early, would leave the bytes
// after it out of the fill, and the rewrite would lose or garble them. So
// would a read that ended before the measured end (the file shrank, or the
// platform reported an end that was none) or that may have misread a CR LF.
// Returns the rule that failed, placed in the template where it has a place,
// or Reason::Filled when the template covers the file.
Reason CheckTemplateCoversFile(FillResult& result, TextStream* stream,
                               const std::uint8_t* template_bytes, std::uint64_t stored,
                               std::int32_t measured) {
  if (TransferFailed(stream)) return Reason::ReadFailed;
  const void* zero = ZeroByteRead(stream)
                         ? std::memchr(template_bytes, 0, static_cast<std::size_t>(stored))
                         : nullptr;
  const auto zero_at = [&] {
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - template_bytes);
  };
  if (StoppedAtEndMark(stream)) {
    // The 1A ended the read; a zero byte before it is named instead, as
    // the first of the two in the file.
    if (zero != nullptr) {
      PlaceAt(result, template_bytes, zero_at());
      return Reason::ZeroByte;
    }
    PlaceAt(result, template_bytes, static_cast<std::size_t>(stored));
    return Reason::EndMark;
  }
  if (ReadFaulted(stream)) return Reason::FileChanged;
  // Every byte delivered as it was, or line ends shortened the delivery and
  // the read went on to the end of the file, exactly where it was measured.
  const bool covered = stored == static_cast<std::uint64_t>(measured) ||
                       (ReachedEndOfFile(stream) && MeasurePosition(stream) == measured);
  if (ZeroByteRead(stream)) {
    // A file cut short while it is read may give zeros where its bytes
    // were: only a zero byte among the stored ones, in a file that still
    // has the length it was measured at, is the file's own.
    if (zero == nullptr || !covered || LengthNow(stream) != measured) return Reason::FileChanged;
    PlaceAt(result, template_bytes, zero_at());
    return Reason::ZeroByte;
  }
  return covered ? Reason::Filled : Reason::FileChanged;
}

// A `*` stops the formatter before the rest of its directive; the report
// shows the directive whole, as it was written: the scanner's classes tell
// which bytes still belong to it, up to its conversion letter.
std::size_t DirectiveEnd(const std::uint8_t* bytes, std::size_t size, std::size_t end) {
  while (end < size) {
    const CharClass byte_class = ClassOf(bytes[end]);
    if (byte_class == CharClass::ConversionLetter) return end + 1;
    if (byte_class == CharClass::Percent || byte_class == CharClass::Other) return end;
    ++end;
  }
  return end;
}

// A formatter stop before anything was written: its cause and its place.
Reason DescribeFormatStop(FillResult& result, const FormatStop& stop,
                          const std::uint8_t* template_bytes, std::size_t template_size) {
  result.format_error = stop.error;
  result.unit = stop.unit;
  PlaceAt(result, template_bytes, stop.directive_at);
  const bool star =
      stop.error == FormatError::StarWidth || stop.error == FormatError::StarPrecision;
  const std::size_t end =
      star ? DirectiveEnd(template_bytes, template_size, stop.directive_end) : stop.directive_end;
  const std::uint8_t* const directive = template_bytes + stop.directive_at;
  const std::size_t size = end - stop.directive_at;
  if (size <= static_cast<std::size_t>(kDirectiveKept)) {
    std::memcpy(result.directive, directive, size);
    result.directive_size = static_cast<std::int32_t>(size);
  } else {
    // Room for an ellipsis between the start and the end that are kept.
    constexpr std::int32_t head = kDirectiveKept - kDirectiveTailKept - 1;
    std::memcpy(result.directive, directive, head);
    result.directive_size = head;
    std::memcpy(result.directive_tail, directive + size - kDirectiveTailKept, kDirectiveTailKept);
    result.directive_tail_size = kDirectiveTailKept;
  }
  switch (stop.error) {
    case FormatError::WideUnit:
      return Reason::ValueUnit;
    case FormatError::OutputTooLong:
      return Reason::OutputTooLarge;
    default:
      return Reason::Directive;
  }
}

OpenStep OpenStepOf(OpenError error) {
  switch (error) {
    case OpenError::NoPath:
      return OpenStep::EmptyName;
    case OpenError::EndMark:
      return OpenStep::EndMark;
    default:
      return OpenStep::Open;
  }
}

// Waits while another fill holds the file, trying again at growing
// intervals so that a short wait ends soon after the other fill and a long
// one costs little, for at most kFillLockWaitLimit.
void WaitForOtherFills(Platform& os, TextStream* stream, OpenFailure& why) {
  std::uint32_t waited = 0;
  std::uint32_t pause = 1;
  while (why.error == OpenError::FillLockBusy && waited < kFillLockWaitLimit) {
    os.Pause(pause);
    waited += pause;
    pause = pause < 32 ? pause * 2 : 32;
    FinishOpenTextStream(stream, &why);
  }
}

// How a run that began to write ends, from what each step of the write
// phase gave.
ExitStatus Conclude(Run& run, bool wrote, bool rewrites, std::int64_t output_length, bool cut_done,
                    CutResult cut_result, bool closed, std::uint32_t write_error,
                    std::uint32_t cut_error, std::uint32_t close_error) {
  if (!wrote && rewrites) {
    // With nothing to write (only a cut to come), nothing has changed yet.
    return End(run, output_length == 0 ? ExitStatus::Refused : ExitStatus::WriteFailed,
               Reason::WriteFailed, write_error);
  }
  if (!cut_done) {
    // With nothing written, a cut that stopped before it set the file's end
    // has left the file as it was: a refusal, not a broken fill.
    const bool untouched = output_length == 0 && cut_result == CutResult::Untouched;
    return End(run, untouched ? ExitStatus::Refused : ExitStatus::WriteFailed, Reason::CutFailed,
               cut_error);
  }
  // A close that fails after writes may have lost them; with nothing written
  // or cut, the file already is what the fill would make of it.
  if (!closed && rewrites) {
    return End(run, ExitStatus::WriteFailed, Reason::CloseFailed, close_error);
  }
  run.result.bytes = output_length;
  return End(run, ExitStatus::Filled, Reason::Filled);
}

ExitStatus Fill(Run& run) {
  Platform& os = run.os;
  ArgumentList args;
  const bool split = os.SplitCommandLine(args);
  run.path = args.path;
  if (!split) {
    const bool bad_value = args.count >= 3 && LastCode(run) == kErrorNoUnicodeTranslation;
    return End(run, ExitStatus::Refused,
               bad_value ? Reason::ValueNotUtf8 : Reason::MissingArguments);
  }
  if (args.count < 3) return End(run, ExitStatus::Refused, Reason::MissingArguments);

  OpenFailure why;
  why.keep_codes = run.reasons;
  TextStream record;
  TextStream* stream = OpenTextStream(os, args.path, '%', record, &why);
  if (stream == nullptr) {
    run.result.open_step = OpenStepOf(why.error);
    return End(run, ExitStatus::Refused, Reason::Open, why.system_error);
  }
  WaitForOtherFills(os, stream, why);
  if (why.error != OpenError::None) {
    CloseTextStream(stream);
    run.result.open_step = OpenStepOf(why.error);
    return why.error == OpenError::FillLockBusy
               ? End(run, ExitStatus::Refused, Reason::LockWait)
               : End(run, ExitStatus::Refused, Reason::Open, why.system_error);
  }

  // A refused move to the end leaves the position at the start, where the
  // measure would read a large file as an empty one; -1 means 2 GiB or more,
  // or a device or pipe that cannot say where it is. Either way the buffer
  // and the read count would not match the file.
  const bool at_end = MovePosition(stream, 0, SeekOrigin::End) == 0;
  const std::int32_t measured = MeasurePosition(stream);
  if (!at_end || measured < 0) return Refuse(run, args, stream, nullptr, Reason::TooLarge);

  // The size plus 1024 in 32-bit arithmetic, widened with its sign: from
  // 2^31 - 1024 bytes on, the request wraps to an impossible size and the
  // allocation refuses it.
  const auto request = static_cast<std::int32_t>(static_cast<std::uint32_t>(measured) + 1024u);
  auto* template_bytes = static_cast<std::uint8_t*>(
      os.Allocate(static_cast<std::uint64_t>(static_cast<std::int64_t>(request)), true));
  if (template_bytes == nullptr) {
    // The other order from Refuse(), on purpose: without a buffer the list
    // is given back before the stream is closed, as the run has always done
    // here and its call-order test holds it to.
    End(run, ExitStatus::Refused, request < 0 ? Reason::TooLarge : Reason::NoMemory);
    os.ReleaseArguments(args);
    CloseTextStream(stream);
    return ExitStatus::Refused;
  }

  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0)
    return Refuse(run, args, stream, template_bytes, Reason::ReadFailed, LastCode(run));
  const std::uint64_t stored =
      ReadItems(template_bytes, 1, static_cast<std::uint64_t>(measured), stream);
  const Reason coverage =
      CheckTemplateCoversFile(run.result, stream, template_bytes, stored, measured);
  if (coverage != Reason::Filled) {
    return Refuse(run, args, stream, template_bytes, coverage, TransferErrorCode(stream));
  }
  // The template is what the read stored. Line-end translation happens in
  // place and shortens what was read, so the bytes between the end of the
  // template and the measured size may hold leftovers of untranslated input;
  // they must not pass for template text.
  template_bytes[stored] = 0;
  // No zero byte lies within the stored bytes (checked above), so the
  // template ends at `stored` and both passes can skip looking for its end.
  const auto template_size = static_cast<std::size_t>(stored);

  // A dry run decides whether the fill can go through before the file is
  // touched: the formatter's refusals and a value it cannot narrow show up
  // here, and the output's length on the file is known in advance. The read
  // counted the template's LFs; the dry run adds the value's.
  const std::int64_t template_line_feeds = LineFeedsRead(stream);
  // The read noted where the `%` bytes lie too: both passes search there alone.
  const NotedSpan noted = NotedBytesRead(stream);
  const PercentBounds percents{static_cast<std::size_t>(noted.from),
                               static_cast<std::size_t>(noted.to)};
  OutputSizeSink counter;
  FormatStop stop;
  if (FormatTemplateSpan(counter, template_bytes, template_size, args.value, &stop, percents) < 0) {
    const Reason reason = DescribeFormatStop(run.result, stop, template_bytes, template_size);
    return Refuse(run, args, stream, template_bytes, reason);
  }
  // Each LF becomes CR LF.
  const std::int64_t output_length = counter.bytes + template_line_feeds + counter.line_feeds;
  if (output_length > INT32_MAX)
    return Refuse(run, args, stream, template_bytes, Reason::OutputTooLarge);

  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0)
    return Refuse(run, args, stream, template_bytes, Reason::ReadFailed, LastCode(run));
  const bool disk = stream->file.kind == FileKind::Disk;
  // Every limit that can be known is checked before the file is touched:
  // a file-size limit fails every write that ends past it, whether the file
  // grows or not, and a full disk is found without the claim, which may
  // stamp the file even when it fails. Then the room is claimed, so that
  // another writer taking the last blocks meanwhile still refuses the fill
  // instead of breaking it off half-way. Nothing may fail between the claim
  // and the first write: a refusal would leave the file longer.
  if (disk && (!FileHasRoom(stream->file, output_length) ||
               (output_length > measured && !ReserveFile(stream->file, output_length)))) {
    return Refuse(run, args, stream, template_bytes, Reason::NoRoom, LastCode(run));
  }

  // From here on the file is being rewritten; any failure is status 2,
  // unless there was nothing to write or cut: then the file is already what
  // the fill would make of it.
  const bool cut = disk && output_length < measured;
  const bool rewrites = output_length > 0 || cut;
  StreamSink sink{stream};
  bool wrote =
      FormatTemplateSpan(sink, template_bytes, template_size, args.value, nullptr, percents) >= 0;
  wrote = FlushTextStream(stream) == 0 && wrote;
  const bool cut_short = WriteCutShort(stream);
  const std::uint32_t write_error = cut_short ? 0 : TransferErrorCode(stream);
  const std::int64_t written = FileBytesWritten(stream);
  // Bytes of the former content beyond the new end would otherwise stay.
  CutResult cut_result = CutResult::Untouched;
  std::uint32_t cut_error = 0;
  if (wrote && cut) {
    cut_result = CutFile(stream->file, output_length);
    if (cut_result != CutResult::Cut) cut_error = LastCode(run);
  }
  const bool cut_done = !cut || cut_result == CutResult::Cut;
  const bool closed = CloseTextStream(stream) == 0;
  const std::uint32_t close_error = closed ? 0 : LastCode(run);
  os.Release(template_bytes);

  run.result.bytes = written;
  run.result.write_cut_short = cut_short;
  const ExitStatus status = Conclude(run, wrote, rewrites, output_length, cut_done, cut_result,
                                     closed, write_error, cut_error, close_error);
  os.ReleaseArguments(args);
  return status;
}

}  // namespace

ExitStatus FillTemplateFile(Platform& os, FillResult* result, const PathChar* report_to) {
  FillResult unasked;
  Run run{os, result != nullptr ? *result : unasked, result != nullptr || report_to != nullptr,
          report_to};
  return Fill(run);
}
