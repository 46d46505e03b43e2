#include "app/fill_template_file.h"

#include <cstdint>

#include "format/counting_sink.h"
#include "format/format_template.h"
#include "stream/stream_sink.h"
#include "stream/text_stream.h"

namespace {

// Every refusal after the read ends here: nothing has been written, so the
// file holds what the open left in it.
ExitStatus Refuse(Platform& os, ArgumentList& args, TextStream* stream, void* template_bytes) {
  CloseTextStream(stream);
  os.Release(template_bytes);
  os.ReleaseArguments(args);
  return ExitStatus::Refused;
}

// The template must be the file's whole content: a 1A that ends the read
// early, or a zero byte that ends the template early, would leave the bytes
// after it out of the fill, and the rewrite would lose or garble them. So
// would a read that ended before the measured end (the file shrank, or the
// platform reported an end that was none) or that may have misread a CR LF.
bool TemplateCoversFile(TextStream* stream, std::uint64_t stored, std::int32_t measured) {
  if (TransferFailed(stream) || StoppedAtEndMark(stream) || ReadFaulted(stream)) return false;
  // The whole file has been read in by now, so any zero byte read is in the template.
  if (ZeroByteRead(stream)) return false;
  // Every byte delivered as it was, or line ends shortened the delivery and
  // the read went on to the end of the file, exactly where it was measured.
  if (stored == static_cast<std::uint64_t>(measured)) return true;
  return ReachedEndOfFile(stream) && MeasurePosition(stream) == measured;
}

}  // namespace

ExitStatus FillTemplateFile(Platform& os) {
  ArgumentList args;
  if (!os.SplitCommandLine(args)) return ExitStatus::Refused;
  if (args.count < 3) return ExitStatus::Refused;

  TextStream* stream = OpenTextStream(os, args.path);
  if (stream == nullptr) return ExitStatus::Refused;

  // A refused move to the end leaves the position at the start, where the
  // measure would read a large file as an empty one; -1 means 2 GiB or more,
  // or a device or pipe that cannot say where it is. Either way the buffer
  // and the read count would not match the file.
  const bool at_end = MovePosition(stream, 0, SeekOrigin::End) == 0;
  const std::int32_t measured = MeasurePosition(stream);
  if (!at_end || measured < 0) return Refuse(os, args, stream, nullptr);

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
    os.ReleaseArguments(args);
    CloseTextStream(stream);
    return ExitStatus::Refused;
  }

  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0)
    return Refuse(os, args, stream, template_bytes);
  const std::uint64_t stored =
      ReadItems(template_bytes, 1, static_cast<std::uint64_t>(measured), stream);
  if (!TemplateCoversFile(stream, stored, measured))
    return Refuse(os, args, stream, template_bytes);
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
  OutputSizeSink counter;
  if (FormatTemplateSpan(counter, template_bytes, template_size, args.value) < 0)
    return Refuse(os, args, stream, template_bytes);
  // Each LF becomes CR LF.
  const std::int64_t output_length = counter.bytes + template_line_feeds + counter.line_feeds;
  if (output_length > INT32_MAX) return Refuse(os, args, stream, template_bytes);

  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0)
    return Refuse(os, args, stream, template_bytes);
  const bool disk = StreamFileKind(stream) == FileKind::Disk;
  // Every limit that can be known is checked before the file is touched:
  // a file-size limit fails every write that ends past it, whether the file
  // grows or not, and a full disk is found without the claim, which may
  // stamp the file even when it fails. Then the room is claimed, so that
  // another writer taking the last blocks meanwhile still refuses the fill
  // instead of breaking it off half-way. Nothing may fail between the claim
  // and the first write: a refusal would leave the file longer.
  if (disk && !StreamFileHasRoom(stream, output_length)) {
    return Refuse(os, args, stream, template_bytes);
  }
  if (disk && output_length > measured && !ReserveStreamFile(stream, output_length)) {
    return Refuse(os, args, stream, template_bytes);
  }

  // From here on the file is being rewritten; any failure is status 2,
  // unless there was nothing to write or cut: then the file is already what
  // the fill would make of it.
  const bool cut = disk && output_length < measured;
  const bool rewrites = output_length > 0 || cut;
  StreamSink sink{stream};
  bool filled = FormatTemplateSpan(sink, template_bytes, template_size, args.value) >= 0;
  filled = FlushTextStream(stream) == 0 && filled;
  // Bytes of the former content beyond the new end would otherwise stay.
  CutResult cut_result = CutResult::Untouched;
  if (filled && cut) cut_result = CutStreamFile(stream, output_length);
  if (cut) filled = cut_result == CutResult::Cut && filled;
  filled = CloseTextStream(stream) == 0 && filled;
  os.Release(template_bytes);
  os.ReleaseArguments(args);
  if (filled || !rewrites) return ExitStatus::Filled;
  // With nothing written, a cut that stopped before it set the file's end
  // has left the file as it was: a refusal, not a broken fill.
  const bool untouched = output_length == 0 && cut_result == CutResult::Untouched;
  return untouched ? ExitStatus::Refused : ExitStatus::WriteFailed;
}
