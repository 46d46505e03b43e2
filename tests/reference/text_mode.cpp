// The reference text mode's read and write translations (text_mode.h).
#include "tests/reference/text_mode.h"

#include "stream/line_ends/line_ends.h"
#include "tests/reference/compact_line_ends.h"
#include "stream/unit_order.h"

namespace {

constexpr char16_t kNoLookAhead = kLineFeed;
constexpr std::uint32_t kMaxReadRequest = 0x7FFFFFFF;

// A pass stops taking source bytes once this many are staged, so that an LF
// taken last (two staged bytes) still fits the staging area.
constexpr std::uint32_t kStagingFill = kStagingSize - 1;

bool IsPipeOrDevice(const OpenFile& file) { return file.kind != FileKind::Disk; }

// Completes the last unit of the `got` bytes read at `bytes` when the read
// ended within it (a 16-bit unit split across two platform reads): reads
// its missing bytes. False when the file has none left or the read failed.
template <class Unit>
bool CompleteUnit(OpenFile& file, std::uint8_t* bytes, std::uint32_t& got) {
  while (got % sizeof(Unit) != 0) {
    std::uint32_t more = 0;
    const std::uint32_t missing = sizeof(Unit) - got % sizeof(Unit);
    if (!file.roles.files->ReadBytes(file.handle, bytes + got, missing, &more) || more == 0) {
      return false;
    }
    got += more;
  }
  return true;
}

// The unit to deliver for a CR that ended a request, after one more unit
// was read past it. Returns how many units were stored at `out` (0 or 1).
template <class Unit>
std::uint32_t ResolveFinalCarriageReturn(OpenFile& file, Unit* out, std::uint32_t request_units) {
  Unit peek = 0;
  std::uint32_t got = 0;
  const bool looked = file.roles.files->ReadBytes(file.handle, &peek, sizeof(Unit), &got);
  if constexpr (sizeof(Unit) > 1) {
    // Half a unit behind the CR: its other half, if the file still has it.
    if (looked && got != 0) {
      static_cast<void>(CompleteUnit<Unit>(file, reinterpret_cast<std::uint8_t*>(&peek), got));
    }
    SwapUnitsForFile(file, &peek, 1);
  }
  if (!looked || got == 0) {
    // The CR is delivered as it stands either way.
    *out = kCarriageReturn;
    return 1;
  }
  if (IsPipeOrDevice(file)) {
    if (peek == kLineFeed) {
      *out = kLineFeed;
    } else {
      *out = kCarriageReturn;
      file.look_ahead = peek;
    }
    return 1;
  }
  if (request_units == 1 && peek == kLineFeed) {
    // Returning nothing here would read as the end of the data.
    *out = kLineFeed;
    return 1;
  }
  std::uint32_t unused = 0;
  if (!MoveFilePointer(file, -static_cast<std::int32_t>(sizeof(Unit)), MoveMethod::Current,
                       &unused)) {
    // The peeked unit cannot be read again: both units are taken, so a CR LF
    // pair still comes out as its LF.
    *out = peek == kLineFeed ? kLineFeed : kCarriageReturn;
    return 1;
  }
  if (peek == kLineFeed) return 0;  // the next request starts with that LF
  *out = kCarriageReturn;
  return 1;
}

// Turns CR LF pairs into LF in place and stops at the first 1A, noting in
// `notes` the LFs stored, a zero unit and where the noted units lie. Each
// step stores at most one unit at the front, so the stored part never
// overtakes the part still to be read.
template <class Unit>
std::uint32_t TranslateRead(OpenFile& file, Unit* data, std::uint32_t size, ReadNotes& notes) {
  const Unit* const data_end = data + size;
  const CompactedRunOf<Unit> run =
      CompactLineEnds(data, data_end, data, static_cast<Unit>(notes.noted_byte));
  Unit* out = run.out;
  std::int64_t line_feeds = run.line_feeds;
  if (run.zero_byte) notes.zero_byte = true;
  if (run.noted_from != nullptr) {
    if (notes.noted_to == 0) notes.noted_from = notes.bytes_stored + (run.noted_from - data);
    notes.noted_to = notes.bytes_stored + (run.noted_to - data);
  }
  if (run.stop != data_end) {
    if (*run.stop == kEndMark) {
      if (file.kind == FileKind::CharDevice) {
        *out++ = kEndMark;
      } else {
        file.end_mark = true;
      }
    } else {
      // A CR that ends the request: the unit behind it decides.
      const std::uint32_t stored = ResolveFinalCarriageReturn(file, out, size);
      if (stored != 0 && *out == kLineFeed) ++line_feeds;
      out += stored;
    }
  }
  notes.line_feeds += line_feeds;
  notes.bytes_stored += out - data;
  return static_cast<std::uint32_t>(out - data);
}

// Stages source units from `source` on, each LF as CR LF, until the source
// runs out or kStagingFill units are staged. Advances `source` past the
// units taken and returns the units staged: their difference is the number
// of LFs among them. `staging` has kStagingSlack units past the fill.
template <class Unit>
std::uint32_t Stage(const Unit*& source, const Unit* source_end, Unit* staging) {
  const StagedRunOf<Unit> run = StageLineEnds(source, source_end, staging, staging + kStagingFill);
  source = run.in;
  return static_cast<std::uint32_t>(run.out - staging);
}

}  // namespace

template <class Unit>
std::int32_t ReadText(OpenFile& file, void* destination, std::uint32_t size, ReadNotes& notes) {
  if (size == 0 || file.end_mark) return 0;
  if (destination == nullptr || size > kMaxReadRequest / sizeof(Unit)) return -1;
  auto* data = static_cast<Unit*>(destination);

  std::uint32_t held = 0;
  if (IsPipeOrDevice(file) && file.look_ahead != kNoLookAhead) {
    data[0] = static_cast<Unit>(file.look_ahead);
    file.look_ahead = kNoLookAhead;
    held = 1;
  }

  std::uint32_t got = 0;
  if (!file.roles.files->ReadBytes(file.handle, data + held,
                                   static_cast<std::uint32_t>((size - held) * sizeof(Unit)),
                                   &got)) {
    return file.roles.files->LastError() == kErrorBrokenPipe ? 0 : -1;
  }
  if constexpr (sizeof(Unit) > 1) {
    // A read that ends within a unit leaves its other bytes to the next
    // one; with none left, the file lost its even length since the open,
    // and the half unit goes.
    if (!CompleteUnit<Unit>(file, reinterpret_cast<std::uint8_t*>(data + held), got)) {
      got -= got % static_cast<std::uint32_t>(sizeof(Unit));
    }
  }
  const std::uint32_t units = got / static_cast<std::uint32_t>(sizeof(Unit));
  SwapUnitsForFile(file, data + held, units);
  return static_cast<std::int32_t>(TranslateRead(file, data, held + units, notes));
}

template <class Unit>
std::int32_t WriteText(OpenFile& file, const void* source, std::uint32_t size) {
  if (size == 0) return 0;
  if (source == nullptr) return -1;
  const auto* next = static_cast<const Unit*>(source);
  const Unit* const end = next + size;

  Unit staging[kStagingSize + kStagingSlack];
  std::uint64_t line_feeds = 0;
  std::uint64_t written = 0;
  std::uint32_t error = kErrorNone;
  bool cut_short = false;
  while (next != end) {
    const Unit* const taken_from = next;
    const std::uint32_t staged = Stage(next, end, staging);
    line_feeds += staged - static_cast<std::uint64_t>(next - taken_from);
    SwapUnitsForFile(file, staging, staged);
    std::uint32_t done = 0;
    const auto staged_bytes = static_cast<std::uint32_t>(staged * sizeof(Unit));
    if (!file.roles.files->WriteBytes(file.handle, staging, staged_bytes, &done)) {
      error = file.roles.files->LastError();
      break;
    }
    written += done;
    if (done < staged_bytes) {
      cut_short = true;
      break;
    }
  }
  NoteBytesTaken(file, written, error, cut_short);

  if (written > 0) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(written / sizeof(Unit)) -
                                     static_cast<std::int64_t>(line_feeds));
  }
  if (error != kErrorNone) return -1;
  const auto first = *static_cast<const Unit*>(source);
  return file.kind == FileKind::CharDevice && first == kEndMark ? 0 : -1;
}

template std::int32_t ReadText<std::uint8_t>(OpenFile&, void*, std::uint32_t, ReadNotes&);
template std::int32_t ReadText<char16_t>(OpenFile&, void*, std::uint32_t, ReadNotes&);
template std::int32_t WriteText<std::uint8_t>(OpenFile&, const void*, std::uint32_t);
template std::int32_t WriteText<char16_t>(OpenFile&, const void*, std::uint32_t);
