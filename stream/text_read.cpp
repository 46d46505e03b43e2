#include "stream/text_read.h"

#include "text/find_unit.h"
#include "stream/line_ends/line_ends.h"
#include "stream/unit_order.h"

namespace {

// What the stretches read so far hold, from the file's start, in units.
struct Found {
  std::int64_t lone_line_feeds = 0;
  std::int64_t first_percent = -1;
  std::int64_t last_percent_end = -1;  // the end of the last units read with a `%`
  std::int64_t first_zero = -1;
  std::int64_t first_end_mark = -1;
};

template <class Unit>
std::int64_t FirstAt(const Unit* from, std::size_t size, char16_t unit, const Unit* buffer) {
  const Unit* const at = FindUnit(from, from + size, static_cast<Unit>(unit));
  return at == nullptr ? -1 : at - buffer;
}

// The units of the map's stretches.
template <class Unit>
constexpr std::int64_t kStretchUnits = static_cast<std::int64_t>(kFileFormStretch / sizeof(Unit));

// The block of the places, taken at the first `%` of a large file; false
// when there is none to keep them in.
template <class Unit>
bool HasPlaceBlock(Memory& memory, PercentPlaces& places, std::int32_t measured) {
  if (places.at != nullptr) return true;
  if (places.stopped || measured < kKeepPercentPlacesFrom) return false;
  places.capacity = measured / kBytesPerPercentPlace;
  places.at = static_cast<std::int32_t*>(
      memory.Allocate(static_cast<std::uint64_t>(places.capacity) * sizeof(std::int32_t), false));
  places.stopped = places.at == nullptr;
  return !places.stopped;
}

// Keeps the places of the `%` units among the `size` units at unit
// `offset`, which the scan said hold one, while they are still in the
// cache; the places then reach past them.
template <class Unit>
void KeepPercentPlaces(Memory& memory, const Unit* buffer, std::int64_t offset, std::size_t size,
                       PercentPlaces& places, std::int32_t measured) {
  if (places.to != offset || !HasPlaceBlock<Unit>(memory, places, measured)) return;
  const std::int32_t before = places.count;
  const Unit* const end = buffer + offset + static_cast<std::int64_t>(size);
  for (const Unit* at = buffer + offset; (at = FindUnit(at, end, Unit{kPercent})) != nullptr;
       ++at) {
    if (places.count == places.capacity) {
      places.count = before;
      places.stopped = true;
      return;
    }
    places.at[places.count++] = static_cast<std::int32_t>(at - buffer);
  }
  places.to = offset + static_cast<std::int64_t>(size);
}

// Scans the `size` units just read at unit `offset`, which lie in one
// stretch of the map.
template <class Unit>
void ScanStretch(OpenFile& file, const Unit* buffer, std::int64_t offset, std::size_t size,
                 TextRead<Unit>& read, Found& found, std::int32_t measured) {
  const Unit* const units = buffer + offset;
  const ScannedRun scan = ScanLineEnds(units, units + size, offset > 0 ? units[-1] : Unit{0});
  const auto stretch = static_cast<std::size_t>(offset / kStretchUnits<Unit>);
  const std::uint64_t bit = std::uint64_t{1} << (stretch % 64);
  if (scan.lone_line_feeds > 0) read.line_ends.lone[stretch / 64] |= bit;
  if (scan.paired_line_feeds > 0) read.line_ends.paired[stretch / 64] |= bit;
  found.lone_line_feeds += scan.lone_line_feeds;
  if (scan.percent) {
    if (found.first_percent < 0) found.first_percent = FirstAt(units, size, kPercent, buffer);
    found.last_percent_end = offset + static_cast<std::int64_t>(size);
    KeepPercentPlaces(*file.roles.memory, buffer, offset, size, read.places, measured);
  } else if (read.places.to == offset) {
    read.places.to = offset + static_cast<std::int64_t>(size);
  }
  if (scan.zero_byte && found.first_zero < 0) found.first_zero = FirstAt(units, size, 0, buffer);
  if (scan.end_mark && found.first_end_mark < 0)
    found.first_end_mark = FirstAt(units, size, kEndMark, buffer);
}

// The text read's rules, over what the scan found: the first 1A ends the
// text (a zero unit before it is named instead); a file that ended early
// changed; a zero unit is the file's own only in a file that still has the
// length it was measured at.
template <class Unit>
ReadCoverage CoverageOf(FillFileOf<Unit>* fill, TextRead<Unit>& read, const Found& found,
                        std::int32_t measured) {
  if (found.first_end_mark >= 0) {
    const bool zero_first = found.first_zero >= 0 && found.first_zero < found.first_end_mark;
    read.stopped_at = zero_first ? found.first_zero : found.first_end_mark;
    return zero_first ? ReadCoverage::ZeroByte : ReadCoverage::EndMark;
  }
  if (read.size * static_cast<std::int64_t>(sizeof(Unit)) != measured)
    return ReadCoverage::FileChanged;
  if (found.first_zero >= 0) {
    // A second look at the file's length, which no longer needs the
    // position: a file cut short while it is read may give zeros.
    if (MeasureFile(fill) != measured) return ReadCoverage::FileChanged;
    read.stopped_at = found.first_zero;
    return ReadCoverage::ZeroByte;
  }
  return ReadCoverage::Whole;
}

// The rest of a stretch after a short read, until it is whole or the file
// ends: the bytes it got in all, or -1 when a read failed. Rare: a disk
// file's read gives what it is asked for but at the file's end.
[[gnu::noinline]] std::int64_t ReadRestOfStretch(OpenFile& file, std::uint8_t* into,
                                                 std::int64_t got, std::int64_t want) {
  const std::int64_t rest = ReadUpTo(file, into + got, static_cast<std::uint32_t>(want - got));
  return rest < 0 ? -1 : got + rest;
}

// Reads the next stretch whole into `into`, `want` bytes, going on after a
// short read until it is whole or the file ends. The bytes it got, or -1
// when a read failed.
[[gnu::always_inline]] inline std::int64_t ReadStretch(OpenFile& file, std::uint8_t* into,
                                                       std::int64_t want) {
  std::uint32_t part = 0;
  if (!file.roles.files->ReadBytes(file.handle, into, static_cast<std::uint32_t>(want), &part)) {
    return -1;
  }
  if (part == want || part == 0) return part;
  return ReadRestOfStretch(file, into, part, want);
}

// Whether the file still ends where it was measured: one more read at the
// end of a disk file must find nothing, or another writer has made it
// longer, and a fill from the measured bytes would write over the new ones.
// The byte it reads goes to the buffer's spare room, past the measured
// bytes. A device or pipe has no end to look at without taking its data.
// -1 when the read failed.
std::int64_t BytesPastTheEnd(OpenFile& file, std::uint8_t* spare) {
  if (file.kind != FileKind::Disk) return 0;
  std::uint32_t more = 0;
  if (!file.roles.files->ReadBytes(file.handle, spare, 1, &more)) return -1;
  return more;
}

// A move or read that failed: the read covers nothing, with the
// platform's code where the caller keeps codes.
template <class Unit>
TextRead<Unit> ReadFailed(FillFileOf<Unit>* fill, TextRead<Unit>& read) {
  read.coverage = ReadCoverage::ReadFailed;
  read.error_code = fill->keep_codes ? fill->file.roles.files->LastError() : 0;
  return read;
}

}  // namespace

template <class Unit>
TextRead<Unit> ReadWholeFile(FillFileOf<Unit>* fill, Unit* buffer, std::int32_t measured) {
  TextRead<Unit> read;
  read.units = buffer;
  OpenFile& file = fill->file;
  if (!RewindFile(fill)) return ReadFailed(fill, read);
  Found found;
  auto* const bytes = reinterpret_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;  // bytes
  while (done < measured) {
    // Each stretch is read whole, then put into the machine's order and
    // scanned while it is still in the cache.
    constexpr auto kStretch = static_cast<std::int64_t>(kFileFormStretch);
    const std::int64_t want = measured - done < kStretch ? measured - done : kStretch;
    const std::int64_t got = ReadStretch(file, bytes + done, want);
    if (got < 0) return ReadFailed(fill, read);
    // A file cut to an odd length since the open leaves half a unit, which
    // the coverage's length check refuses.
    const auto units = static_cast<std::size_t>(got) / sizeof(Unit);
    const std::int64_t offset = done / static_cast<std::int64_t>(sizeof(Unit));
    SwapUnitsForFile(file, buffer + offset, units);
    if (units > 0) ScanStretch(file, buffer, offset, units, read, found, measured);
    read.size = offset + static_cast<std::int64_t>(units);
    if (got < want) break;
    done += got;
  }
  if (done == measured) {
    const std::int64_t more = BytesPastTheEnd(file, bytes + measured);
    if (more < 0) return ReadFailed(fill, read);
    if (more > 0) {
      read.coverage = ReadCoverage::FileChanged;
      return read;
    }
  }
  read.coverage = CoverageOf(fill, read, found, measured);
  if (read.coverage != ReadCoverage::Whole) return read;
  buffer[read.size] = 0;
  read.line_feeds = found.lone_line_feeds;
  if (found.first_percent >= 0) {
    // No `%` lies past the end of the last units read that held one: the
    // search for directives stops there, without looking for the last.
    read.percents = PercentSpan{found.first_percent, found.last_percent_end};
  }
  return read;
}

template TextRead<std::uint8_t> ReadWholeFile(FillFile*, std::uint8_t*, std::int32_t);
template TextRead<char16_t> ReadWholeFile(FillFileOf<char16_t>*, char16_t*, std::int32_t);
