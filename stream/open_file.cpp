// The open file's life cycle (open_file.h): the open and the lock between
// fills, the final 1A's removal, the room, the cut and the close.
#include "stream/open_file.h"

#include "stream/byte_order_mark.h"
#include "stream/line_ends/line_ends.h"
#include "stream/unit_order.h"

namespace {

void SetOpenFailure(OpenFailure* why, OpenError error, std::uint32_t system_error = 0) {
  if (why != nullptr) *why = OpenFailure{error, system_error, why->keep_codes};
}

// `failed` is the role whose call just failed.
template <class Role>
std::uint32_t CodeIfKept(Role& failed, const OpenFailure* why) {
  return why != nullptr && why->keep_codes ? failed.LastError() : 0;
}

// One try of the lock between fills. A file system that cannot lock at all
// is filled unlocked, as it would be without this step; only a lock held by
// another fill is worth waiting for.
bool TryFillLock(OpenFile& file) {
  FillLock& lock = *file.roles.lock;
  if (lock.TryLockForFill(file.handle)) {
    file.fill_locked = true;
    return true;
  }
  return lock.LastError() != kErrorLockViolation;
}

// A UTF-16 file's mark and length, before anything is removed from it.
bool CheckUnitFile(OpenFile& file, OpenFailure* why) {
  switch (CheckByteOrderMark(file)) {
    case ByteOrderCheck::Found:
      return true;
    case ByteOrderCheck::NoByteOrderMark:
      SetOpenFailure(why, OpenError::NoByteOrderMark);
      return false;
    case ByteOrderCheck::OddLength:
      SetOpenFailure(why, OpenError::OddLength);
      return false;
    case ByteOrderCheck::Failed:
      break;
  }
  SetOpenFailure(why, OpenError::NotOpened, CodeIfKept(*file.roles.files, why));
  return false;
}

}  // namespace

CutResult CutFile(OpenFile& file, std::int64_t length) {
  if (!file.is_open || length < 0) return CutResult::Untouched;
  Files& os = *file.roles.files;
  std::int64_t was_at = 0;
  std::int64_t file_end = 0;
  if (!os.SetPointer64(file.handle, 0, MoveMethod::Current, &was_at)) return CutResult::Untouched;
  // A cut is this sequence of moves on every path, the end-mark removal at
  // the open among them: the position, the end (whose length the cut does
  // not need), the new end, the end set there, and back.
  if (!os.SetPointer64(file.handle, 0, MoveMethod::End, &file_end)) return CutResult::Untouched;
  std::int64_t at = 0;
  if (!os.SetPointer64(file.handle, length, MoveMethod::Begin, &at)) return CutResult::Untouched;
  if (!os.SetEnd(file.handle)) return CutResult::Failed;
  return os.SetPointer64(file.handle, was_at, MoveMethod::Begin, &at) ? CutResult::Cut
                                                                      : CutResult::Failed;
}

// The unit at the position, the file's last, or false when the read
// failed. A unit split over two reads is completed; where the file has
// none left, `unit` is 0. A CR is read past once more: the text-mode rules
// read one unit further after a CR that ends a read, for the LF of a CR LF
// pair, and the end mark's removal is defined as such a read.
template <class Unit>
bool ReadLastUnit(OpenFile& file, Unit& unit) {
  Files& os = *file.roles.files;
  const std::int64_t got = ReadUpTo(file, &unit, sizeof(Unit));
  if (got < 0) return false;
  if (got < static_cast<std::int64_t>(sizeof(Unit))) {
    unit = 0;
    return true;
  }
  SwapUnitsForFile(file, &unit, 1);
  if (unit == kCarriageReturn) {
    Unit past = 0;
    std::uint32_t none = 0;
    static_cast<void>(os.ReadBytes(file.handle, &past, sizeof(Unit), &none));
  }
  return true;
}

// The open's text-mode step on a disk file: one 1A as the very last unit
// is an end-of-file mark and goes. False fails the open.
template <class Unit>
bool RemoveFinalEndMark(OpenFile& file) {
  Files& os = *file.roles.files;
  const std::uint32_t last_byte =
      os.SetPointer(file.handle, -static_cast<std::int32_t>(sizeof(Unit)), MoveMethod::End);
  if (last_byte == kInvalidSetFilePointer) {
    const std::uint32_t error = os.LastError();
    if (error == kErrorNegativeSeek) return true;  // an empty file: nothing to remove
    if (error != kErrorNone) return false;
  }
  file.end_mark = false;
  Unit unit = 0;
  if (ReadLastUnit(file, unit) && unit == kEndMark) {
    // A file read as bytes that is UTF-16 text keeps it: the read refuses
    // that file for its zero bytes, and the run with
    // FILLTEMPLATE_ENCODING=utf-16 that the refusal advises needs its last
    // unit (U+041A big-endian ends in 1A).
    bool keeps = false;
    if constexpr (sizeof(Unit) == 1) {
      if (!HoldsUtf16Text(file, keeps)) return false;
    }
    // The 1A sits at `last_byte`, which becomes the new length.
    if (!keeps && CutFile(file, static_cast<std::int64_t>(last_byte)) != CutResult::Cut)
      return false;
  }
  std::uint32_t start = 0;
  return MoveFilePointer(file, 0, MoveMethod::Begin, &start);
}

bool OpenForFill(const StreamRoles& roles, const PathChar* path, OpenFile& file, OpenFailure* why,
                 std::uint8_t unit_size) {
  Files& os = *roles.files;
  file = OpenFile{};
  SetOpenFailure(why, OpenError::None);
  if (path == nullptr || path[0] == 0) {
    SetOpenFailure(why, OpenError::NoPath);
    return false;
  }
  const FileHandle handle = os.OpenExisting(path);
  if (handle == kInvalidHandle) {
    SetOpenFailure(why, OpenError::NotOpened, CodeIfKept(os, why));
    return false;
  }
  const std::uint32_t type = os.QueryFileType(handle);
  if (type == kFileTypeUnknown) {
    SetOpenFailure(why, OpenError::UnknownType, CodeIfKept(os, why));
    os.CloseFile(handle);
    return false;
  }
  file.roles = roles;
  file.handle = handle;
  file.kind = type == kFileTypeChar   ? FileKind::CharDevice
              : type == kFileTypePipe ? FileKind::Pipe
                                      : FileKind::Disk;
  file.is_open = true;
  file.unit_size = unit_size;
  return true;
}

bool TakeFillLock(OpenFile& file, OpenFailure* why) {
  if (!file.is_open) return false;
  if (file.kind != FileKind::Disk || file.fill_locked || TryFillLock(file)) {
    SetOpenFailure(why, OpenError::None);
    return true;
  }
  SetOpenFailure(why, OpenError::FillLockBusy);
  return false;
}

bool CheckFileUnits(OpenFile& file, OpenFailure* why) {
  if (!file.is_open) return false;
  if (file.unit_size != 2) return true;
  if (file.kind == FileKind::Disk) return CheckUnitFile(file, why);
  // A device or pipe has no mark to read without taking it from the data.
  SetOpenFailure(why, OpenError::NoByteOrderMark);
  return false;
}

bool RemoveFinalCtrlZ(OpenFile& file, OpenFailure* why) {
  if (!file.is_open) return false;
  if (file.kind == FileKind::Disk &&
      !(file.unit_size == 2 ? RemoveFinalEndMark<char16_t>(file)
                            : RemoveFinalEndMark<std::uint8_t>(file))) {
    SetOpenFailure(why, OpenError::EndMark, CodeIfKept(*file.roles.files, why));
    return false;
  }
  file.ready = true;
  return true;
}

// The fill lock is given up before the handle goes: Windows may hold a lock
// a while after its handle is closed. The unlock's result does not matter,
// since the close ends the lock in any case.
bool CloseOpenFile(OpenFile& file) {
  if (file.fill_locked) file.roles.lock->UnlockForFill(file.handle);
  file.fill_locked = false;
  file.is_open = false;
  return file.roles.files->CloseFile(file.handle);
}

bool MoveFilePointer(OpenFile& file, std::int32_t distance, MoveMethod method,
                     std::uint32_t* new_position) {
  const std::uint32_t position = file.roles.files->SetPointer(file.handle, distance, method);
  if (position == kInvalidSetFilePointer && file.roles.files->LastError() != kErrorNone)
    return false;
  file.end_mark = false;
  *new_position = position;
  return true;
}

std::int64_t ReadUpTo(OpenFile& file, void* into, std::uint32_t want) {
  auto* const bytes = static_cast<std::uint8_t*>(into);
  std::uint32_t got = 0;
  while (got < want) {
    std::uint32_t more = 0;
    if (!file.roles.files->ReadBytes(file.handle, bytes + got, want - got, &more)) return -1;
    if (more == 0) break;
    got += more;
  }
  return got;
}

void NoteBytesTaken(OpenFile& file, std::uint64_t written, std::uint32_t error, bool cut_short) {
  file.bytes_taken += static_cast<std::int64_t>(written);
  if ((error != kErrorNone || cut_short) && file.broke_off_at < 0) {
    file.broke_off_at = file.bytes_taken;
    file.write_cut_short = error == kErrorNone;
  }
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

bool WriteFileRuns(OpenFile& file, const ByteRun* runs, std::uint32_t count, std::uint32_t size) {
  std::uint32_t done = 0;
  if (!file.roles.files->WriteGathered(file.handle, runs, count, &done)) {
    const std::uint32_t error = file.roles.files->LastError();
    NoteBytesTaken(file, 0, error, error == kErrorNone);
    return false;
  }
  NoteBytesTaken(file, done, kErrorNone, done < size);
  return done == size;
}

bool FileHasRoom(OpenFile& file, std::int64_t length) {
  return file.is_open && length >= 0 && file.roles.room->CheckRoom(file.handle, length);
}

bool ReserveFile(OpenFile& file, std::int64_t length) {
  return file.is_open && length >= 0 && file.roles.room->Reserve(file.handle, length);
}
