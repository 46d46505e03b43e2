// Text mode's read and write translations (text_mode.h) and the position
// move that every change of the stream's position makes.
#include "stream/text_mode.h"

#include "stream/line_ends/line_ends.h"

namespace {

constexpr std::uint8_t kNoLookAhead = kLineFeed;
constexpr std::uint32_t kMaxReadRequest = 0x7FFFFFFF;

// A pass stops taking source bytes once this many are staged, so that an LF
// taken last (two staged bytes) still fits the staging area.
constexpr std::uint32_t kStagingFill = kStagingSize - 1;

bool IsPipeOrDevice(const OpenFile& file) { return file.kind != FileKind::Disk; }

// The byte to deliver for a CR that ended a request, after one more byte was
// read past it. Returns how many bytes were stored at `out` (0 or 1).
std::uint32_t ResolveFinalCarriageReturn(OpenFile& file, std::uint8_t* out,
                                         std::uint32_t request_bytes) {
  std::uint8_t peek = 0;
  std::uint32_t got = 0;
  const bool looked = file.roles.files->ReadBytes(file.handle, &peek, 1, &got);
  if (!looked || got == 0) {
    // The CR is delivered as it stands either way. A failed look, or an end
    // that a later read goes past, means it may have been half of a CR LF.
    if (looked)
      file.peek_found_end = true;
    else
      file.read_fault = true;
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
  if (request_bytes == 1 && peek == kLineFeed) {
    // Returning nothing here would read as the end of the data.
    *out = kLineFeed;
    return 1;
  }
  std::uint32_t unused = 0;
  if (!MoveFilePointer(file, -1, MoveMethod::Current, &unused)) {
    // The peeked byte cannot be read again: both bytes are taken, so a CR LF
    // pair still comes out as its LF.
    *out = peek == kLineFeed ? kLineFeed : kCarriageReturn;
    return 1;
  }
  if (peek == kLineFeed) return 0;  // the next request starts with that LF
  *out = kCarriageReturn;
  return 1;
}

// Turns CR LF pairs into LF in place and stops at the first 1A, noting in
// `notes` the LFs stored, a zero byte and where the noted bytes lie. Each
// step stores at most one byte at the front, so the stored part never
// overtakes the part still to be read.
std::uint32_t TranslateRead(OpenFile& file, std::uint8_t* data, std::uint32_t size,
                            ReadNotes& notes) {
  const std::uint8_t* const data_end = data + size;
  const CompactedRun run = CompactLineEnds(data, data_end, data, notes.noted_byte);
  std::uint8_t* out = run.out;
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
      // A CR that ends the request: the byte behind it decides.
      const std::uint32_t stored = ResolveFinalCarriageReturn(file, out, size);
      if (stored != 0 && *out == kLineFeed) ++line_feeds;
      out += stored;
    }
  }
  notes.line_feeds += line_feeds;
  notes.bytes_stored += out - data;
  return static_cast<std::uint32_t>(out - data);
}

// Stages source bytes from `source` on, each LF as CR LF, until the source
// runs out or kStagingFill bytes are staged. Advances `source` past the
// bytes taken and returns the bytes staged: their difference is the number
// of LFs among them. `staging` has kStagingSlack bytes past the fill.
std::uint32_t Stage(const std::uint8_t*& source, const std::uint8_t* source_end,
                    std::uint8_t* staging) {
  const StagedRun run = StageLineEnds(source, source_end, staging, staging + kStagingFill);
  source = run.in;
  return static_cast<std::uint32_t>(run.out - staging);
}

// Adds what a write left in the file to the record, and where the first one
// that failed or fell short broke off.
void NoteBytesTaken(OpenFile& file, std::uint64_t written, std::uint32_t error, bool cut_short) {
  file.bytes_taken += static_cast<std::int64_t>(written);
  if ((error != kErrorNone || cut_short) && file.broke_off_at < 0) {
    file.broke_off_at = file.bytes_taken;
    file.write_cut_short = error == kErrorNone;
  }
}

}  // namespace

bool MoveFilePointer(OpenFile& file, std::int32_t distance, MoveMethod method,
                     std::uint32_t* new_position) {
  const std::uint32_t position = file.roles.files->SetPointer(file.handle, distance, method);
  if (position == kInvalidSetFilePointer && file.roles.files->LastError() != kErrorNone)
    return false;
  file.end_mark = false;
  file.peek_found_end = false;
  *new_position = position;
  return true;
}

std::int32_t ReadText(OpenFile& file, void* destination, std::uint32_t size, ReadNotes& notes) {
  if (size == 0 || file.end_mark) return 0;
  if (destination == nullptr || size > kMaxReadRequest) return -1;
  auto* data = static_cast<std::uint8_t*>(destination);

  std::uint32_t held = 0;
  if (IsPipeOrDevice(file) && file.look_ahead != kNoLookAhead) {
    data[0] = file.look_ahead;
    file.look_ahead = kNoLookAhead;
    held = 1;
  }

  std::uint32_t got = 0;
  if (!file.roles.files->ReadBytes(file.handle, data + held, size - held, &got)) {
    return file.roles.files->LastError() == kErrorBrokenPipe ? 0 : -1;
  }
  if (got > 0 && file.peek_found_end) file.read_fault = true;
  return static_cast<std::int32_t>(TranslateRead(file, data, held + got, notes));
}

std::int32_t WriteText(OpenFile& file, const void* source, std::uint32_t size) {
  if (size == 0) return 0;
  if (source == nullptr) return -1;
  const auto* next = static_cast<const std::uint8_t*>(source);
  const std::uint8_t* const end = next + size;

  std::uint8_t staging[kStagingSize + kStagingSlack];
  std::uint64_t line_feeds = 0;
  std::uint64_t written = 0;
  std::uint32_t error = kErrorNone;
  bool cut_short = false;
  while (next != end) {
    const std::uint8_t* const taken_from = next;
    const std::uint32_t staged = Stage(next, end, staging);
    line_feeds += staged - static_cast<std::uint64_t>(next - taken_from);
    std::uint32_t done = 0;
    if (!file.roles.files->WriteBytes(file.handle, staging, staged, &done)) {
      error = file.roles.files->LastError();
      break;
    }
    written += done;
    if (done < staged) {
      cut_short = true;
      break;
    }
  }
  NoteBytesTaken(file, written, error, cut_short);

  if (written > 0) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(written) -
                                     static_cast<std::int64_t>(line_feeds));
  }
  if (error != kErrorNone) return -1;
  const auto first = *static_cast<const std::uint8_t*>(source);
  return file.kind == FileKind::CharDevice && first == kEndMark ? 0 : -1;
}

bool WriteFileBytes(OpenFile& file, const std::uint8_t* bytes, std::uint32_t size) {
  std::uint32_t done = 0;
  if (!file.roles.files->WriteBytes(file.handle, bytes, size, &done)) {
    // A failure without a code still breaks the output off here.
    const std::uint32_t error = file.roles.files->LastError();
    NoteBytesTaken(file, 0, error, error == kErrorNone);
    return false;
  }
  NoteBytesTaken(file, done, kErrorNone, done < size);
  return done == size;
}
