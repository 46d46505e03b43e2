#include "stream/output_writer.h"

#include <cstring>

#include "text/find_unit.h"
#include "stream/unit_order.h"

namespace {

// Where the next write lands: the file's bytes taken so far, the output
// having begun at its first byte.
template <class Unit>
std::int64_t NextWriteAt(const OutputWriterOf<Unit>& writer) {
  return FileBytesWritten(writer.file);
}

// The copy place rule, asked of the memory role the first time it matters.
template <class Unit>
CopyPlaceRule RuleOf(OutputWriterOf<Unit>& writer) {
  if (!writer.copy_rule_known) {
    writer.copy_rule = writer.file->file.roles.memory->CopyRule();
    writer.copy_rule_known = true;
  }
  return writer.copy_rule;
}

// The staging: the small area, or the large one, which starts where the
// copy place rule wants the next write's source (a page's worth of its
// memory set aside for that). Nothing is written while units are staged,
// so the place holds until the staging is written out.
template <class Unit>
Unit* Staging(OutputWriterOf<Unit>& writer) {
  if (writer.large_area == nullptr) return writer.small;
  const std::uint64_t shift = StagingShift(writer.copy_rule, NextWriteAt(writer),
                                           reinterpret_cast<std::uintptr_t>(writer.large_area));
  return reinterpret_cast<Unit*>(static_cast<char*>(writer.large_area) + shift);
}

// `count` units to the file from `units`, in bytes.
template <class Unit>
bool PutUnits(OutputWriterOf<Unit>& writer, const Unit* units, std::uint32_t count) {
  return PutFileBytes(writer.file, reinterpret_cast<const std::uint8_t*>(units),
                      static_cast<std::int32_t>(count * sizeof(Unit)));
}

// Writes out the staging, put into the file's byte order first: it is
// filled anew after the write.
template <class Unit>
bool Flush(OutputWriterOf<Unit>& writer) {
  if (writer.failed) return false;
  if (writer.staged == 0) return true;
  const std::uint32_t count = writer.staged;
  Unit* const staging = Staging(writer);
  writer.staged = 0;
  SwapUnitsForFile(writer.file->file, staging, count);
  writer.failed = !PutUnits(writer, staging, count);
  return !writer.failed;
}

// Writes out the full staging area and, the first time the small one fills
// in a longer output, moves to a large one, if it can be had.
template <class Unit>
bool FlushFull(OutputWriterOf<Unit>& writer) {
  if (!Flush(writer)) return false;
  if (writer.large_tried || writer.output_length <= kSmallWriteBlock) return true;
  writer.large_tried = true;
  const std::uint32_t size = writer.output_length < kLargeWriteBlock
                                 ? static_cast<std::uint32_t>(writer.output_length)
                                 : kLargeWriteBlock;
  RuleOf(writer);
  Memory& memory = *writer.file->file.roles.memory;
  writer.large_area = memory.Allocate(size + kCopyPage + kStagingSlack * sizeof(Unit), false);
  if (writer.large_area != nullptr) writer.block = size / sizeof(Unit);
  return true;
}

// Units that reach the file as they are: a long stretch straight from
// `from`, where the file's byte order is the machine's and the system
// copies from there at full speed; anything else staged (and a swapped
// file's units swapped there).
template <class Unit>
bool PutAsTheyAre(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  constexpr auto kLargeUnits = static_cast<std::int64_t>(kLargeWriteBlock / sizeof(Unit));
  if (!writer.file->file.swap_units &&
      (to - from) * static_cast<std::int64_t>(sizeof(Unit)) >= kDirectWriteFrom &&
      !CopiesSlowly(RuleOf(writer),
                    NextWriteAt(writer) + static_cast<std::int64_t>(writer.staged * sizeof(Unit)),
                    reinterpret_cast<std::uintptr_t>(from))) {
    if (!Flush(writer)) return false;
    while (from != to && !writer.failed) {
      const std::int64_t left = to - from;
      const auto count = static_cast<std::uint32_t>(left < kLargeUnits ? left : kLargeUnits);
      writer.failed = !PutUnits(writer, from, count);
      from += count;
    }
    return !writer.failed;
  }
  while (from != to && !writer.failed) {
    const auto left = static_cast<std::uint64_t>(to - from);
    const std::uint32_t room = writer.block - writer.staged;
    const std::uint32_t take = left < room ? static_cast<std::uint32_t>(left) : room;
    std::memcpy(Staging(writer) + writer.staged, from, take * sizeof(Unit));
    writer.staged += take;
    from += take;
    if (writer.staged == writer.block) FlushFull(writer);
  }
  return !writer.failed;
}

// Units of text: each LF staged as CR LF.
template <class Unit>
bool PutText(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  while (from != to && !writer.failed) {
    // A pass stops once all but the last unit of the block is staged, so
    // that an LF taken last still fits.
    Unit* const staging = Staging(writer);
    const StagedRunOf<Unit> run =
        StageLineEnds(from, to, staging + writer.staged, staging + writer.block - 1);
    from = run.in;
    writer.staged = static_cast<std::uint32_t>(run.out - staging);
    if (writer.staged >= writer.block - 1) FlushFull(writer);
  }
  return !writer.failed;
}

// The first LF from `from` on, before `to`, whose unit before is a CR
// (looking back before `from` as far as the template's start), else `to`.
template <class Unit>
const Unit* NextPairedLineFeed(const Unit* start, const Unit* from, const Unit* to) {
  const Unit* look = from > start ? from - 1 : from;
  while (look + 1 < to) {
    const Unit* const cr = FindUnit(look, to - 1, Unit{kCarriageReturn});
    if (cr == nullptr) return to;
    const Unit* const after = cr + 1;
    if (*after == kLineFeed) return after;
    look = after;
  }
  return to;
}

// The template's own units in a stretch with lone LFs: those become CR LF,
// and the LFs of CR LF pairs stay as they are.
template <class Unit>
bool PutWithLoneLineEnds(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to,
                         bool paired) {
  if (!paired) return PutText(writer, from, to);
  while (from != to && !writer.failed) {
    const Unit* const paired_lf = NextPairedLineFeed(writer.template_start, from, to);
    PutText(writer, from, paired_lf);
    if (paired_lf == to) break;
    PutAsTheyAre(writer, paired_lf, paired_lf + 1);
    from = paired_lf + 1;
  }
  return !writer.failed;
}

}  // namespace

template <class Unit>
bool OutputWriterOf<Unit>::Put(Unit unit) {
  return PutText(*this, &unit, &unit + 1);
}

template <class Unit>
bool OutputWriterOf<Unit>::PutRun(const Unit* units, std::int32_t size) {
  return PutText(*this, units, units + size);
}

template <class Unit>
bool OutputWriterOf<Unit>::PutRepeated(Unit unit, std::int32_t size) {
  // Padding: a short stretch of one unit at a time, staged in chunks.
  Unit chunk[256];
  for (Unit& each : chunk) each = unit;
  while (size > 0 && !failed) {
    const std::int32_t take = size < 256 ? size : 256;
    PutText(*this, chunk, chunk + take);
    size -= take;
  }
  return !failed;
}

template <class Unit>
bool OutputWriterOf<Unit>::PutTemplateRun(const Unit* units, std::int32_t size) {
  constexpr std::size_t kStretchUnits = kFileFormStretch / sizeof(Unit);
  const Unit* from = units;
  const Unit* const end = units + size;
  while (from != end && !failed) {
    // The run of stretches from `from` that hold lone LFs, or that hold none.
    auto stretch = static_cast<std::size_t>(from - template_start) / kStretchUnits;
    const bool lone = StretchMarked(line_ends->lone, stretch);
    bool paired = false;
    const Unit* to = from;
    do {
      paired = paired || StretchMarked(line_ends->paired, stretch);
      ++stretch;
      to = template_start + stretch * kStretchUnits;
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

template <class Unit>
bool FinishOutputWrite(OutputWriterOf<Unit>& writer) {
  const bool flushed = Flush(writer) && FlushFileBytes(writer.file);
  if (writer.large_area != nullptr) writer.file->file.roles.memory->Release(writer.large_area);
  writer.large_area = nullptr;
  return flushed;
}

// The writers of both widths.
template struct OutputWriterOf<std::uint8_t>;
template struct OutputWriterOf<char16_t>;
template bool FinishOutputWrite(OutputWriterOf<std::uint8_t>&);
template bool FinishOutputWrite(OutputWriterOf<char16_t>&);
