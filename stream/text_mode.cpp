#include "stream/text_mode.h"

#include <cstring>

namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kEndMark = 0x1A;
constexpr std::uint8_t kNoLookAhead = kLineFeed;
constexpr std::uint32_t kMaxReadRequest = 0x7FFFFFFF;

// A pass stops taking source bytes once this many are staged, so that an LF
// taken last (two staged bytes) still fits the staging area.
constexpr std::uint32_t kStagingFill = kStagingSize - 1;

bool IsPipeOrDevice(const OpenFile& file) { return file.kind != FileKind::Disk; }

std::uint8_t* FindByte(std::uint8_t* from, std::uint8_t* to, std::uint8_t byte) {
  return static_cast<std::uint8_t*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
}

// The byte to deliver for a CR that ended a request, after one more byte was
// read past it. Returns how many bytes were stored at `out` (0 or 1).
std::uint32_t ResolveFinalCarriageReturn(OpenFile& file, std::uint8_t* out,
                                         std::uint32_t request_bytes) {
  std::uint8_t peek = 0;
  std::uint32_t got = 0;
  const bool looked = file.os->ReadBytes(file.handle, &peek, 1, &got);
  if (!looked || got == 0) {
    // The CR is delivered as it stands either way. A failed look, or an end
    // that a later read goes past, means it may have been half of a CR LF.
    if (looked) file.peek_found_end = true;
    else file.read_fault = true;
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

// Turns CR LF pairs into LF in place and stops at the first 1A. Each step
// stores at most one byte at the front, so the stored part never overtakes
// the part still to be read. Runs between CRs are found and moved whole.
std::uint32_t TranslateRead(OpenFile& file, std::uint8_t* data, std::uint32_t size) {
  std::uint8_t* const data_end = data + size;
  std::uint8_t* const end_mark = FindByte(data, data_end, kEndMark);
  std::uint8_t* const limit = end_mark != nullptr ? end_mark : data_end;

  // Up to the first CR LF pair (or a CR that ends the request) every byte is
  // delivered where it already stands: there is only looking to do. A CR
  // followed by another byte than LF stays as it is.
  std::uint8_t* cr = FindByte(data, limit, kCarriageReturn);
  while (cr != nullptr && cr + 1 != data_end && cr[1] != kLineFeed) {
    cr = FindByte(cr + 1, limit, kCarriageReturn);
  }

  std::uint8_t* out = cr != nullptr ? cr : limit;
  while (cr != nullptr) {
    // `cr` is at a CR. The byte behind it, if any, is below `limit` or is
    // the 1A at `limit`, which is no LF.
    if (cr + 1 == data_end) {
      out += ResolveFinalCarriageReturn(file, out, size);
      break;
    }
    const bool pair = cr[1] == kLineFeed;
    *out++ = pair ? kLineFeed : kCarriageReturn;  // after a lone CR, the next byte is looked at on its own
    std::uint8_t* const in = cr + (pair ? 2 : 1);
    // A pair has been taken by now, so the run moves down by at least a byte.
    cr = FindByte(in, limit, kCarriageReturn);
    std::uint8_t* const run_end = cr != nullptr ? cr : limit;
    std::memmove(out, in, static_cast<std::size_t>(run_end - in));
    out += run_end - in;
  }

  if (end_mark != nullptr) {
    if (file.kind == FileKind::CharDevice) {
      *out++ = kEndMark;
    } else {
      file.end_mark = true;
    }
  }
  return static_cast<std::uint32_t>(out - data);
}

// Stages source bytes from `source` on, each LF as CR LF, until the source
// runs out or kStagingFill bytes are staged; the runs between LFs are found
// and copied whole. Advances `source` past the bytes taken and returns the
// bytes staged: their difference is the number of LFs among them.
std::uint32_t Stage(const std::uint8_t*& source, const std::uint8_t* source_end,
                    std::uint8_t* staging) {
  const std::uint8_t* in = source;
  std::uint8_t* out = staging;
  std::uint8_t* const fill_end = staging + kStagingFill;
  while (in != source_end && out < fill_end) {
    // Bytes other than LF stage one for one, so this many can be taken
    // before the pass is full; an LF within them still has room for its CR.
    const auto left = static_cast<std::size_t>(source_end - in);
    const auto room = static_cast<std::size_t>(fill_end - out);
    const std::size_t window = left < room ? left : room;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in, kLineFeed, window));
    const std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - in) : window;
    std::memcpy(out, in, run);
    out += run;
    in += run;
    if (lf == nullptr) break;  // the source or the pass has run out
    out[0] = kCarriageReturn;
    out[1] = kLineFeed;
    out += 2;
    ++in;
  }
  source = in;
  return static_cast<std::uint32_t>(out - staging);
}

}  // namespace

bool MoveFilePointer(OpenFile& file, std::int32_t distance, MoveMethod method,
                     std::uint32_t* new_position) {
  const std::uint32_t position = file.os->SetPointer(file.handle, distance, method);
  if (position == kInvalidSetFilePointer && file.os->LastError() != kErrorNone) return false;
  file.end_mark = false;
  file.peek_found_end = false;
  *new_position = position;
  return true;
}

std::int32_t ReadText(OpenFile& file, void* destination, std::uint32_t size) {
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
  if (!file.os->ReadBytes(file.handle, data + held, size - held, &got)) {
    return file.os->LastError() == kErrorBrokenPipe ? 0 : -1;
  }
  if (got > 0 && file.peek_found_end) file.read_fault = true;
  return static_cast<std::int32_t>(TranslateRead(file, data, held + got));
}

std::int32_t WriteText(OpenFile& file, const void* source, std::uint32_t size) {
  if (size == 0) return 0;
  if (source == nullptr) return -1;
  const auto* next = static_cast<const std::uint8_t*>(source);
  const std::uint8_t* const end = next + size;

  std::uint8_t staging[kStagingSize];
  std::uint64_t line_feeds = 0;
  std::uint64_t written = 0;
  std::uint32_t error = kErrorNone;
  while (next != end) {
    const std::uint8_t* const taken_from = next;
    const std::uint32_t staged = Stage(next, end, staging);
    line_feeds += staged - static_cast<std::uint64_t>(next - taken_from);
    std::uint32_t done = 0;
    if (!file.os->WriteBytes(file.handle, staging, staged, &done)) {
      error = file.os->LastError();
      break;
    }
    written += done;
    if (done < staged) break;
  }

  if (written > 0) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(written) -
                                     static_cast<std::int64_t>(line_feeds));
  }
  if (error != kErrorNone) return -1;
  const auto first = *static_cast<const std::uint8_t*>(source);
  return file.kind == FileKind::CharDevice && first == kEndMark ? 0 : -1;
}

CutResult CutFile(OpenFile& file, std::int64_t length) {
  Platform& os = *file.os;
  std::int64_t noted = 0;
  std::int64_t file_end = 0;
  if (!os.SetPointer64(file.handle, 0, MoveMethod::Current, &noted)) return CutResult::Untouched;
  // The length found here goes unused, and the move stays all the same: the
  // end-mark removal at open is defined as this exact sequence of calls
  // (note the position, find the end, move, set the end, move back), and
  // the call-order tests hold it to that.
  if (!os.SetPointer64(file.handle, 0, MoveMethod::End, &file_end)) return CutResult::Untouched;
  std::int64_t at = 0;
  if (!os.SetPointer64(file.handle, length, MoveMethod::Begin, &at)) return CutResult::Untouched;
  if (!os.SetEnd(file.handle)) return CutResult::Failed;
  return os.SetPointer64(file.handle, noted, MoveMethod::Begin, &at) ? CutResult::Cut : CutResult::Failed;
}

bool RemoveFinalEndMark(OpenFile& file) {
  const std::uint32_t last_byte = file.os->SetPointer(file.handle, -1, MoveMethod::End);
  if (last_byte == kInvalidSetFilePointer) {
    const std::uint32_t error = file.os->LastError();
    if (error == kErrorNegativeSeek) return true;  // an empty file: nothing to remove
    if (error != kErrorNone) return false;
  }
  file.end_mark = false;

  std::uint8_t byte = 0;
  if (ReadText(file, &byte, 1) == 0 && byte == kEndMark) {
    // The 1A sits at `last_byte`, which becomes the new length.
    if (CutFile(file, static_cast<std::int64_t>(last_byte)) != CutResult::Cut) return false;
  }
  std::uint32_t start = 0;
  return MoveFilePointer(file, 0, MoveMethod::Begin, &start);
}
