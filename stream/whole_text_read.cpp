// ReadWholeText (text_read.h): the whole file read as text through the
// stream, for the stream's tests and fuzz targets (a fill reads file form).
#include "stream/text_read.h"

#include "stream/line_ends/find_unit.h"

namespace {

// Where the file ends now, or -1: a second look at its length, taken only
// when a refusal is already certain, so the read position no longer matters.
template <class Unit>
std::int32_t LengthNow(TextStreamOf<Unit>* stream) {
  return MovePosition(stream, 0, SeekOrigin::End) == 0 ? MeasurePosition(stream) : -1;
}

// The text must be the file's whole content: a 1A that ends the read
// early, or a zero byte that ends the text early, would leave the bytes
// after it out of the fill, and the rewrite would lose or garble them. So
// would a read that ended before the measured end (the file shrank, or the
// platform reported an end that was none) or that may have misread a CR LF.
template <class Unit>
ReadCoverage CheckCoverage(TextStreamOf<Unit>* stream, TextRead<Unit>& read,
                           std::int32_t measured) {
  if (TransferFailed(stream)) return ReadCoverage::ReadFailed;
  const auto stored = static_cast<std::size_t>(read.size);
  const Unit* zero =
      ZeroByteRead(stream) ? FindUnit(read.units, read.units + stored, Unit{0}) : nullptr;
  const auto zero_at = [&] { return static_cast<std::int64_t>(zero - read.units); };
  if (StoppedAtEndMark(stream)) {
    // The 1A ended the read; a zero byte before it is named instead, as
    // the first of the two in the file.
    read.stopped_at = zero != nullptr ? zero_at() : read.size;
    return zero != nullptr ? ReadCoverage::ZeroByte : ReadCoverage::EndMark;
  }
  if (ReadFaulted(stream)) return ReadCoverage::FileChanged;
  // Every byte delivered as it was, or line ends shortened the delivery and
  // the read went on to the end of the file, exactly where it was measured.
  const bool covered = read.size * static_cast<std::int64_t>(sizeof(Unit)) == measured ||
                       (ReachedEndOfFile(stream) && MeasurePosition(stream) == measured);
  if (ZeroByteRead(stream)) {
    // A file cut short while it is read may give zeros where its bytes
    // were: only a zero byte among the stored ones, in a file that still
    // has the length it was measured at, is the file's own.
    if (zero == nullptr || !covered || LengthNow(stream) != measured) {
      return ReadCoverage::FileChanged;
    }
    read.stopped_at = zero_at();
    return ReadCoverage::ZeroByte;
  }
  return covered ? ReadCoverage::Whole : ReadCoverage::FileChanged;
}

}  // namespace

template <class Unit>
TextRead<Unit> ReadWholeText(TextStreamOf<Unit>* stream, Unit* buffer, std::int32_t measured) {
  TextRead<Unit> read;
  read.units = buffer;
  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0) {
    read.coverage = ReadCoverage::ReadFailed;
    read.error_code = stream->keep_codes ? stream->file.roles.files->LastError() : 0;
    return read;
  }
  // A UTF-16 file's length was checked even at the open; one that is odd
  // now has changed since, and its last half unit goes unread.
  read.size = static_cast<std::int64_t>(
      ReadItems(buffer, sizeof(Unit), static_cast<std::uint64_t>(measured) / sizeof(Unit), stream));
  read.coverage = CheckCoverage(stream, read, measured);
  if (read.coverage != ReadCoverage::Whole) {
    read.error_code = TransferErrorCode(stream);
    return read;
  }
  // Line-end translation happens in place and shortens what was read, so
  // the units between the end of the text and the measured size may hold
  // leftovers of untranslated input; they must not pass for text.
  buffer[read.size] = 0;
  read.line_feeds = LineFeedsRead(stream);
  read.noted = NotedBytesRead(stream);
  return read;
}

template TextRead<std::uint8_t> ReadWholeText(TextStreamOf<std::uint8_t>*, std::uint8_t*,
                                              std::int32_t);
template TextRead<char16_t> ReadWholeText(TextStreamOf<char16_t>*, char16_t*, std::int32_t);
