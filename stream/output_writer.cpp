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

// The bytes of the gathered write in the making: its runs and the staged
// units that no run holds yet.
template <class Unit>
std::uint32_t PendingBytes(const OutputWriterOf<Unit>& writer) {
  return writer.gathered +
         (writer.staged - writer.open_from) * static_cast<std::uint32_t>(sizeof(Unit));
}

// The units the gathered write in the making still takes.
template <class Unit>
std::uint32_t RoomLeft(const OutputWriterOf<Unit>& writer) {
  return (kLargeWriteBlock - PendingBytes(writer)) / static_cast<std::uint32_t>(sizeof(Unit));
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
// copy place rule wants its first unit's write source (a page's worth of
// its memory set aside for that). Nothing is staged anew while units are
// staged, so the place holds until the staging is written out.
template <class Unit>
Unit* Staging(OutputWriterOf<Unit>& writer) {
  if (writer.large_area == nullptr) return writer.small;
  return reinterpret_cast<Unit*>(static_cast<char*>(writer.large_area) + writer.staging_shift);
}

// Places an empty large staging for the units about to be staged: where
// the first lands in the file, as its page's place.
template <class Unit>
void BeginStaging(OutputWriterOf<Unit>& writer) {
  if (writer.staged != 0 || writer.large_area == nullptr) return;
  writer.staging_shift = static_cast<std::uint32_t>(
      StagingShift(RuleOf(writer), NextWriteAt(writer) + PendingBytes(writer),
                   reinterpret_cast<std::uintptr_t>(writer.large_area)));
}

// The staged units that no run holds yet become a run.
template <class Unit>
void CloseStagedRun(OutputWriterOf<Unit>& writer) {
  if (writer.staged == writer.open_from) return;
  const std::uint32_t bytes = (writer.staged - writer.open_from) * sizeof(Unit);
  writer.runs[writer.run_count++] = ByteRun{Staging(writer) + writer.open_from, bytes};
  writer.gathered += bytes;
  writer.open_from = writer.staged;
}

// Writes out the gathered write in the making (the staging holds its units
// in the file's byte order already): it is filled anew after the write.
template <class Unit>
bool Flush(OutputWriterOf<Unit>& writer) {
  if (writer.failed) return false;
  CloseStagedRun(writer);
  if (writer.run_count == 0) return true;
  const ByteRun* const runs = writer.runs;
  writer.failed = writer.run_count == 1
                      ? !PutFileBytes(writer.file, static_cast<const std::uint8_t*>(runs[0].bytes),
                                      static_cast<std::int32_t>(runs[0].size))
                      : !PutFileRuns(writer.file, runs, writer.run_count,
                                     static_cast<std::int32_t>(writer.gathered));
  writer.run_count = 0;
  writer.gathered = 0;
  writer.staged = 0;
  writer.open_from = 0;
  return !writer.failed;
}

// Writes out a gathered write that has reached the largest write's size, or
// whose staging has filled, and, the first time the small staging fills in
// a longer output, moves to a large one, if it can be had.
template <class Unit>
bool FlushIfFull(OutputWriterOf<Unit>& writer, std::uint32_t staging_limit) {
  const bool staging_full = writer.staged >= staging_limit;
  if (!staging_full && PendingBytes(writer) < kLargeWriteBlock) return !writer.failed;
  if (!Flush(writer)) return false;
  if (!staging_full || writer.large_tried || writer.output_length <= kSmallWriteBlock) return true;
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

// Units copied into the staging as they are (a swapped file's units put
// into its order on the way).
template <class Unit>
bool StageAsTheyAre(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  while (from != to && !writer.failed) {
    BeginStaging(writer);
    const auto left = static_cast<std::uint64_t>(to - from);
    const std::uint32_t room_in_staging = writer.block - writer.staged;
    const std::uint32_t room =
        room_in_staging < RoomLeft(writer) ? room_in_staging : RoomLeft(writer);
    const std::uint32_t take = left < room ? static_cast<std::uint32_t>(left) : room;
    CopyUnitsForFile(writer.file->file, Staging(writer) + writer.staged, from, take);
    writer.staged += take;
    from += take;
    FlushIfFull(writer, writer.block);
  }
  return !writer.failed;
}

// `bytes` bytes at `from` as the gathered write's next run, after the
// staged units that no run holds yet; where they follow the last run in
// memory, as the formatter's windows over one literal run do, that run
// grows instead.
template <class Unit>
void AddRun(OutputWriterOf<Unit>& writer, const Unit* from, std::uint32_t bytes) {
  if (writer.staged == writer.open_from && writer.run_count > 0) {
    ByteRun& last = writer.runs[writer.run_count - 1];
    if (static_cast<const char*>(last.bytes) + last.size == reinterpret_cast<const char*>(from)) {
      last.size += bytes;
      writer.gathered += bytes;
      return;
    }
  }
  // Room for the staged units' run, this one, and the run of units staged
  // after it.
  if (writer.run_count + 3 > kMaxGatheredRuns && !Flush(writer)) return;
  CloseStagedRun(writer);
  writer.runs[writer.run_count++] = ByteRun{from, bytes};
  writer.gathered += bytes;
}

// A run of the template's own units straight from the buffer, split where
// a gathered write reaches its largest size; a piece that the system would
// copy slowly from where it lies to where it lands is staged.
template <class Unit>
bool GatherAsTheyAre(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  while (from != to && !writer.failed) {
    const auto left = static_cast<std::uint64_t>(to - from);
    const std::uint32_t room = RoomLeft(writer);
    const std::uint32_t take = left < room ? static_cast<std::uint32_t>(left) : room;
    if (CopiesSlowly(RuleOf(writer), NextWriteAt(writer) + PendingBytes(writer),
                     reinterpret_cast<std::uintptr_t>(from))) {
      StageAsTheyAre(writer, from, from + take);
    } else {
      AddRun(writer, from, take * static_cast<std::uint32_t>(sizeof(Unit)));
      FlushIfFull(writer, writer.block);
    }
    from += take;
  }
  return !writer.failed;
}

// Units that reach the file as they are: a stretch of kGatherFrom bytes or
// more straight from `from`, where the file's byte order is the machine's
// and the writer gathers; anything else staged.
template <class Unit>
bool PutAsTheyAre(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  if (writer.gathers && !writer.file->file.swap_units &&
      (to - from) * static_cast<std::int64_t>(sizeof(Unit)) >= kGatherFrom) {
    return GatherAsTheyAre(writer, from, to);
  }
  return StageAsTheyAre(writer, from, to);
}

// Units of text: each LF staged as CR LF.
template <class Unit>
bool PutText(OutputWriterOf<Unit>& writer, const Unit* from, const Unit* to) {
  while (from != to && !writer.failed) {
    // A pass stops once all but the last unit of the staging, or of the
    // gathered write's room, is staged, so that an LF taken last still fits.
    BeginStaging(writer);
    const std::uint32_t room = writer.staged + RoomLeft(writer);
    const std::uint32_t limit = room < writer.block ? room : writer.block;
    Unit* const staging = Staging(writer);
    const StagedRunOf<Unit> run =
        StageLineEnds(from, to, staging + writer.staged, staging + limit - 1);
    from = run.in;
    // Into the file's byte order while they are in the cache.
    SwapUnitsForFile(writer.file->file, staging + writer.staged,
                     static_cast<std::size_t>(run.out - (staging + writer.staged)));
    writer.staged = static_cast<std::uint32_t>(run.out - staging);
    if (writer.staged >= limit - 1) FlushIfFull(writer, limit - 1);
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
