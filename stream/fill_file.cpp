#include "stream/fill_file.h"

#include <cstring>

namespace {

template <class Unit>
bool IsOpen(const FillFileOf<Unit>* file) {
  return file != nullptr && file->in_use;
}

// The first write that failed or fell short keeps the platform's code,
// where the caller keeps codes.
template <class Unit>
void NoteWriteFailed(FillFileOf<Unit>* file) {
  if (!file->write_failed && file->keep_codes) {
    file->error_code = file->file.roles.files->LastError();
  }
  file->write_failed = true;
}

}  // namespace

template <class Unit>
FillFileOf<Unit>* OpenFillFile(const StreamRoles& roles, const PathChar* path,
                               FillFileOf<Unit>& record, OpenFailure* why) {
  record = FillFileOf<Unit>{};
  if (!OpenForFill(roles, path, record.file, why, sizeof(Unit))) return nullptr;
  record.in_use = true;
  record.keep_codes = why != nullptr && why->keep_codes;
  TakeFillLock(record.file, why);
  return &record;
}

template <class Unit>
bool RetryFillLock(FillFileOf<Unit>* file, OpenFailure* why) {
  return IsOpen(file) && TakeFillLock(file->file, why);
}

template <class Unit>
bool CheckFileByteOrder(FillFileOf<Unit>* file, OpenFailure* why) {
  return IsOpen(file) && CheckFileUnits(file->file, why);
}

template <class Unit>
bool RemoveFinalEndMark(FillFileOf<Unit>* file, OpenFailure* why) {
  return IsOpen(file) && RemoveFinalCtrlZ(file->file, why);
}

template <class Unit>
std::int32_t MeasureFile(FillFileOf<Unit>* file) {
  if (!IsOpen(file)) return -1;
  std::uint32_t end = 0;
  if (!MoveFilePointer(file->file, 0, MoveMethod::End, &end)) return -1;
  // The measure is the move to the end and then the question of where the
  // file stands, each a call of its own; the answer is the length, which a
  // signed 32-bit position cannot hold from 2 GiB on (nor a device or pipe
  // that has no position).
  std::uint32_t here = 0;
  if (!MoveFilePointer(file->file, 0, MoveMethod::Current, &here)) return -1;
  const auto position = static_cast<std::int32_t>(here);
  return position >= 0 ? position : -1;
}

template <class Unit>
bool RewindFile(FillFileOf<Unit>* file) {
  std::uint32_t start = 0;
  return IsOpen(file) && MoveFilePointer(file->file, 0, MoveMethod::Begin, &start);
}

namespace {

template <class Unit>
bool WriteNow(FillFileOf<Unit>* file, const std::uint8_t* bytes, std::int32_t size) {
  if (size == 0) return true;
  if (WriteFileBytes(file->file, bytes, static_cast<std::uint32_t>(size))) return true;
  NoteWriteFailed(file);
  return false;
}

// Whole blocks: the output began at the file's first byte, so a write
// ends on a boundary when all before it did and its size is whole blocks.
// A block begun is completed from the next bytes, in a write of its own,
// and the rest of those go as they are, but for a new block begun.
template <class Unit>
bool PutInWholeBlocks(FillFileOf<Unit>* file, const std::uint8_t* bytes, std::int32_t size) {
  if (file->carried > 0) {
    const std::int32_t room = kJournalBlock - file->carried;
    const std::int32_t take = size < room ? size : room;
    std::memcpy(file->carry + file->carried, bytes, static_cast<std::size_t>(take));
    file->carried += take;
    bytes += take;
    size -= take;
    if (file->carried < kJournalBlock) return true;
    file->carried = 0;
    if (!WriteNow(file, file->carry, kJournalBlock)) return false;
  }
  const std::int32_t whole = size / kJournalBlock * kJournalBlock;
  if (!WriteNow(file, bytes, whole)) return false;
  file->carried = size - whole;
  std::memcpy(file->carry, bytes + whole, static_cast<std::size_t>(file->carried));
  return true;
}

}  // namespace

template <class Unit>
bool PutFileBytes(FillFileOf<Unit>* file, const std::uint8_t* bytes, std::int32_t size) {
  if (!IsOpen(file) || size < 0) return false;
  if (size == 0) return true;
  if (file->probe != nullptr) return ProbeOutput(*file->probe, bytes, size);
  if (file->whole_blocks) return !file->write_failed && PutInWholeBlocks(file, bytes, size);
  return WriteNow(file, bytes, size);
}

template <class Unit>
bool PutFileRuns(FillFileOf<Unit>* file, const ByteRun* runs, std::uint32_t count,
                 std::int32_t size) {
  if (!IsOpen(file) || size < 0 || count > kMaxGatheredRuns) return false;
  if (size == 0 || count == 0) return true;
  if (file->probe != nullptr || file->whole_blocks) {
    // A journaled fill's output goes to the probe, or in whole blocks: run
    // by run, as PutFileBytes takes them.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!PutFileBytes(file, static_cast<const std::uint8_t*>(runs[i].bytes),
                        static_cast<std::int32_t>(runs[i].size))) {
        return false;
      }
    }
    return true;
  }
  if (WriteFileRuns(file->file, runs, count, static_cast<std::uint32_t>(size))) return true;
  NoteWriteFailed(file);
  return false;
}

template <class Unit>
bool FlushFileBytes(FillFileOf<Unit>* file) {
  if (!IsOpen(file) || file->carried == 0) return IsOpen(file);
  const std::int32_t size = file->carried;
  file->carried = 0;
  return !file->write_failed && WriteNow(file, file->carry, size);
}

template <class Unit>
std::int32_t CloseFillFile(FillFileOf<Unit>* file) {
  if (!IsOpen(file)) return -1;
  const bool closed = CloseOpenFile(file->file);
  *file = FillFileOf<Unit>{};
  return closed ? 0 : -1;
}

template <class Unit>
std::uint32_t WriteErrorCode(const FillFileOf<Unit>* file) {
  return IsOpen(file) ? file->error_code : 0;
}

template <class Unit>
std::int64_t FileBytesWritten(const FillFileOf<Unit>* file) {
  if (!IsOpen(file)) return 0;
  return file->file.broke_off_at >= 0 ? file->file.broke_off_at : file->file.bytes_taken;
}

template <class Unit>
bool WriteCutShort(const FillFileOf<Unit>* file) {
  return IsOpen(file) && file->file.write_cut_short;
}

// The two records: of bytes, and of a UTF-16 file's units.
#define FT_FILL_FILE_OF(Unit)                                                                     \
  template FillFileOf<Unit>* OpenFillFile(const StreamRoles&, const PathChar*, FillFileOf<Unit>&, \
                                          OpenFailure*);                                          \
  template bool RetryFillLock(FillFileOf<Unit>*, OpenFailure*);                                   \
  template bool CheckFileByteOrder(FillFileOf<Unit>*, OpenFailure*);                              \
  template bool RemoveFinalEndMark(FillFileOf<Unit>*, OpenFailure*);                              \
  template std::int32_t MeasureFile(FillFileOf<Unit>*);                                           \
  template bool RewindFile(FillFileOf<Unit>*);                                                    \
  template bool PutFileBytes(FillFileOf<Unit>*, const std::uint8_t*, std::int32_t);               \
  template bool FlushFileBytes(FillFileOf<Unit>*);                                                \
  template bool PutFileRuns(FillFileOf<Unit>*, const ByteRun*, std::uint32_t, std::int32_t);      \
  template std::int32_t CloseFillFile(FillFileOf<Unit>*);                                         \
  template std::uint32_t WriteErrorCode(const FillFileOf<Unit>*);                                 \
  template std::int64_t FileBytesWritten(const FillFileOf<Unit>*);                                \
  template bool WriteCutShort(const FillFileOf<Unit>*);
FT_FILL_FILE_OF(std::uint8_t)
FT_FILL_FILE_OF(char16_t)
#undef FT_FILL_FILE_OF
