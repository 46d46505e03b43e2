#include "stream/text_read.h"

#include <cstring>

#include "stream/line_ends/line_ends.h"

namespace {

constexpr std::uint8_t kPercent = '%';

// What the stretches read so far hold, from the file's start.
struct Found {
  std::int64_t lone_line_feeds = 0;
  std::int64_t first_percent = -1;
  std::int64_t last_percent_end = -1;  // the end of the last bytes read with a `%`
  std::int64_t first_zero = -1;
  std::int64_t first_end_mark = -1;
};

std::int64_t FirstAt(const std::uint8_t* from, std::size_t size, std::uint8_t byte,
                     const std::uint8_t* buffer) {
  const void* at = std::memchr(from, byte, size);
  return at == nullptr ? -1 : static_cast<const std::uint8_t*>(at) - buffer;
}

// Scans the `size` bytes just read at offset `offset`, which lie in one
// stretch of the map.
void ScanStretch(const std::uint8_t* buffer, std::int64_t offset, std::size_t size,
                 TextRead<std::uint8_t>& read, Found& found) {
  const std::uint8_t* const bytes = buffer + offset;
  const ScannedRun scan = ScanLineEnds(bytes, bytes + size, offset > 0 ? bytes[-1] : 0, kPercent);
  const auto stretch = static_cast<std::size_t>(offset) / kFileFormStretch;
  const std::uint64_t bit = std::uint64_t{1} << (stretch % 64);
  if (scan.lone_line_feeds > 0) read.line_ends.lone[stretch / 64] |= bit;
  if (scan.paired_line_feeds > 0) read.line_ends.paired[stretch / 64] |= bit;
  found.lone_line_feeds += scan.lone_line_feeds;
  if (scan.noted) {
    if (found.first_percent < 0) found.first_percent = FirstAt(bytes, size, kPercent, buffer);
    found.last_percent_end = offset + static_cast<std::int64_t>(size);
  }
  if (scan.zero_byte && found.first_zero < 0) found.first_zero = FirstAt(bytes, size, 0, buffer);
  if (scan.end_mark && found.first_end_mark < 0)
    found.first_end_mark = FirstAt(bytes, size, kEndMark, buffer);
}

// The text read's rules, over what the scan found: the first 1A ends the
// text (a zero byte before it is named instead); a file that ended early
// changed; a zero byte is the file's own only in a file that still has the
// length it was measured at.
ReadCoverage CoverageOf(TextStream* stream, TextRead<std::uint8_t>& read, const Found& found,
                        std::int32_t measured) {
  if (found.first_end_mark >= 0) {
    const bool zero_first = found.first_zero >= 0 && found.first_zero < found.first_end_mark;
    read.stopped_at = zero_first ? found.first_zero : found.first_end_mark;
    return zero_first ? ReadCoverage::ZeroByte : ReadCoverage::EndMark;
  }
  if (read.size != measured) return ReadCoverage::FileChanged;
  if (found.first_zero >= 0) {
    // A second look at the file's length, which no longer needs the
    // position: a file cut short while it is read may give zeros.
    if (MovePosition(stream, 0, SeekOrigin::End) != 0 || MeasurePosition(stream) != measured)
      return ReadCoverage::FileChanged;
    read.stopped_at = found.first_zero;
    return ReadCoverage::ZeroByte;
  }
  return ReadCoverage::Whole;
}

}  // namespace

TextRead<std::uint8_t> ReadWholeFile(TextStream* stream, std::uint8_t* buffer,
                                     std::int32_t measured) {
  TextRead<std::uint8_t> read;
  read.units = buffer;
  OpenFile& file = stream->file;
  if (MovePosition(stream, 0, SeekOrigin::Begin) != 0) {
    read.coverage = ReadCoverage::ReadFailed;
    read.error_code = stream->keep_codes ? file.roles.files->LastError() : 0;
    return read;
  }
  Found found;
  std::int64_t done = 0;
  while (done < measured) {
    // Each request ends at the end of a stretch, so that what it brings
    // lies in one stretch.
    constexpr auto kStretch = static_cast<std::int64_t>(kFileFormStretch);
    const std::int64_t to_stretch_end = kStretch - done % kStretch;
    const std::int64_t want = measured - done < to_stretch_end ? measured - done : to_stretch_end;
    std::uint32_t got = 0;
    if (!file.roles.files->ReadBytes(file.handle, buffer + done, static_cast<std::uint32_t>(want),
                                     &got)) {
      read.coverage = ReadCoverage::ReadFailed;
      read.error_code = stream->keep_codes ? file.roles.files->LastError() : 0;
      return read;
    }
    if (got == 0) break;
    ScanStretch(buffer, done, got, read, found);
    done += got;
  }
  read.size = done;
  read.coverage = CoverageOf(stream, read, found, measured);
  if (read.coverage != ReadCoverage::Whole) return read;
  buffer[read.size] = 0;
  read.line_feeds = found.lone_line_feeds;
  if (found.first_percent >= 0) {
    // No `%` lies past the end of the last bytes read that held one: the
    // search for directives stops there, without looking for the last.
    read.noted = NotedSpan{found.first_percent, found.last_percent_end};
  }
  return read;
}
