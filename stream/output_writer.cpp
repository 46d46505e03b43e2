#include "stream/output_writer.h"

#include <cstring>

#include "stream/line_ends/line_ends.h"

namespace {

bool Flush(OutputWriter& writer) {
  if (writer.failed) return false;
  if (writer.staged == 0) return true;
  const auto size = static_cast<std::int32_t>(writer.staged);
  writer.staged = 0;
  writer.failed = !PutFileBytes(writer.stream, writer.staging, size);
  return !writer.failed;
}

// Bytes that reach the file as they are: staged while they do not fill a
// block from an empty staging area, written straight from `from` otherwise.
bool PutAsTheyAre(OutputWriter& writer, const std::uint8_t* from, const std::uint8_t* to) {
  while (from != to && !writer.failed) {
    const auto left = static_cast<std::uint64_t>(to - from);
    if (writer.staged == 0 && left >= writer.block) {
      writer.failed = !PutFileBytes(writer.stream, from, static_cast<std::int32_t>(writer.block));
      from += writer.block;
      continue;
    }
    const std::uint32_t room = writer.block - writer.staged;
    const std::uint32_t take = left < room ? static_cast<std::uint32_t>(left) : room;
    std::memcpy(writer.staging + writer.staged, from, take);
    writer.staged += take;
    from += take;
    if (writer.staged == writer.block) Flush(writer);
  }
  return !writer.failed;
}

// Bytes of text: each LF staged as CR LF.
bool PutText(OutputWriter& writer, const std::uint8_t* from, const std::uint8_t* to) {
  // A pass stops once all but the last byte of the block is staged, so
  // that an LF taken last still fits.
  const std::uint8_t* const fill_end = writer.staging + writer.block - 1;
  while (from != to && !writer.failed) {
    const StagedRun run = StageLineEnds(from, to, writer.staging + writer.staged, fill_end);
    from = run.in;
    writer.staged = static_cast<std::uint32_t>(run.out - writer.staging);
    if (writer.staged >= writer.block - 1) Flush(writer);
  }
  return !writer.failed;
}

// The first LF from `from` on, before `to`, whose byte before is a CR
// (looking back before `from` as far as the template's start), else `to`.
const std::uint8_t* NextPairedLineFeed(const std::uint8_t* start, const std::uint8_t* from,
                                       const std::uint8_t* to) {
  const std::uint8_t* look = from > start ? from - 1 : from;
  while (look + 1 < to) {
    const void* cr = std::memchr(look, kCarriageReturn, static_cast<std::size_t>(to - 1 - look));
    if (cr == nullptr) return to;
    const auto* const after = static_cast<const std::uint8_t*>(cr) + 1;
    if (*after == kLineFeed) return after;
    look = after;
  }
  return to;
}

// The template's own bytes in a stretch with lone LFs: those become CR LF,
// and the LFs of CR LF pairs stay as they are.
bool PutWithLoneLineEnds(OutputWriter& writer, const std::uint8_t* from, const std::uint8_t* to,
                         bool paired) {
  if (!paired) return PutText(writer, from, to);
  while (from != to && !writer.failed) {
    const std::uint8_t* const paired_lf = NextPairedLineFeed(writer.template_start, from, to);
    PutText(writer, from, paired_lf);
    if (paired_lf == to) break;
    PutAsTheyAre(writer, paired_lf, paired_lf + 1);
    from = paired_lf + 1;
  }
  return !writer.failed;
}

}  // namespace

bool OutputWriter::Put(std::uint8_t byte) { return PutText(*this, &byte, &byte + 1); }

bool OutputWriter::PutRun(const std::uint8_t* bytes, std::int32_t size) {
  return PutText(*this, bytes, bytes + size);
}

bool OutputWriter::PutRepeated(std::uint8_t byte, std::int32_t size) {
  // Padding: a short stretch of one byte at a time, staged in chunks.
  std::uint8_t chunk[256];
  std::memset(chunk, byte, sizeof chunk);
  while (size > 0 && !failed) {
    const std::int32_t take = size < 256 ? size : 256;
    PutText(*this, chunk, chunk + take);
    size -= take;
  }
  return !failed;
}

bool OutputWriter::PutTemplateRun(const std::uint8_t* bytes, std::int32_t size) {
  const std::uint8_t* from = bytes;
  const std::uint8_t* const end = bytes + size;
  while (from != end && !failed) {
    // The run of stretches from `from` that hold lone LFs, or that hold none.
    auto stretch = static_cast<std::size_t>(from - template_start) / kFileFormStretch;
    const bool lone = StretchMarked(line_ends->lone, stretch);
    bool paired = false;
    const std::uint8_t* to = from;
    do {
      paired = paired || StretchMarked(line_ends->paired, stretch);
      ++stretch;
      to = template_start + stretch * kFileFormStretch;
    } while (to < end && StretchMarked(line_ends->lone, stretch) == lone);
    if (to > end) to = end;
    if (lone) {
      PutWithLoneLineEnds(*this, from, to, paired);
    } else {
      PutAsTheyAre(*this, from, to);
    }
    from = to;
  }
  return !failed;
}

bool FinishOutputWrite(OutputWriter& writer) { return Flush(writer); }
