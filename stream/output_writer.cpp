#include "stream/output_writer.h"

#include <cstring>

namespace {

std::uint8_t* Staging(OutputWriter& writer) {
  return writer.large != nullptr ? writer.large : writer.small;
}

bool Flush(OutputWriter& writer) {
  if (writer.failed) return false;
  if (writer.staged == 0) return true;
  const auto size = static_cast<std::int32_t>(writer.staged);
  writer.staged = 0;
  writer.failed = !PutFileBytes(writer.stream, Staging(writer), size);
  return !writer.failed;
}

// Writes out the full staging area and, the first time the small one fills
// in a longer output, moves to a large one, if it can be had.
bool FlushFull(OutputWriter& writer) {
  if (!Flush(writer)) return false;
  if (writer.large_tried || writer.output_length <= kSmallWriteBlock) return true;
  writer.large_tried = true;
  const std::uint32_t size = writer.output_length < kLargeWriteBlock
                                 ? static_cast<std::uint32_t>(writer.output_length)
                                 : kLargeWriteBlock;
  Memory& memory = *writer.stream->file.roles.memory;
  writer.large = static_cast<std::uint8_t*>(memory.Allocate(size + kStagingSlack, false));
  if (writer.large != nullptr) writer.block = size;
  return true;
}

// Bytes that reach the file as they are: a long stretch straight from
// `from`, a short one staged.
bool PutAsTheyAre(OutputWriter& writer, const std::uint8_t* from, const std::uint8_t* to) {
  if (to - from >= kDirectWriteFrom) {
    if (!Flush(writer)) return false;
    while (from != to && !writer.failed) {
      const std::int64_t left = to - from;
      const auto size =
          static_cast<std::int32_t>(left < kLargeWriteBlock ? left : kLargeWriteBlock);
      writer.failed = !PutFileBytes(writer.stream, from, size);
      from += size;
    }
    return !writer.failed;
  }
  while (from != to && !writer.failed) {
    const auto left = static_cast<std::uint64_t>(to - from);
    const std::uint32_t room = writer.block - writer.staged;
    const std::uint32_t take = left < room ? static_cast<std::uint32_t>(left) : room;
    std::memcpy(Staging(writer) + writer.staged, from, take);
    writer.staged += take;
    from += take;
    if (writer.staged == writer.block) FlushFull(writer);
  }
  return !writer.failed;
}

// Bytes of text: each LF staged as CR LF.
bool PutText(OutputWriter& writer, const std::uint8_t* from, const std::uint8_t* to) {
  while (from != to && !writer.failed) {
    // A pass stops once all but the last byte of the block is staged, so
    // that an LF taken last still fits.
    std::uint8_t* const staging = Staging(writer);
    const StagedRun run =
        StageLineEnds(from, to, staging + writer.staged, staging + writer.block - 1);
    from = run.in;
    writer.staged = static_cast<std::uint32_t>(run.out - staging);
    if (writer.staged >= writer.block - 1) FlushFull(writer);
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

bool FinishOutputWrite(OutputWriter& writer) {
  const bool flushed = Flush(writer);
  if (writer.large != nullptr) writer.stream->file.roles.memory->Release(writer.large);
  writer.large = nullptr;
  return flushed;
}
