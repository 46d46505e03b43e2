#include "stream/journal/journal.h"

#include <cstring>

#include "platform/roles/io_tuning.h"
#include "stream/journal/crc32c.h"
#include "stream/unit_order.h"

namespace {

bool Refuse(JournalStep* step, JournalRefusal refusal, std::uint32_t error = 0) {
  step->refusal = refusal;
  step->error = step->keep_codes ? error : 0;
  return false;
}

// The code of the platform's last failed call, whichever role made it,
// when codes are kept.
std::uint32_t LastCode(OpenFile& file, const JournalStep* step) {
  return step->keep_codes ? file.roles.files->LastError() : 0;
}

OpenFile JournalRecord(const StreamRoles& roles, FileHandle handle) {
  OpenFile journal;
  journal.roles = roles;
  journal.handle = handle;
  journal.is_open = true;
  return journal;
}

bool MoveTo(OpenFile& file, std::int64_t offset) {
  return file.roles.files->SetPointer64(file.handle, offset, MoveMethod::Begin, nullptr);
}

std::int64_t LengthOf(OpenFile& file) {
  std::int64_t end = -1;
  if (!file.roles.files->SetPointer64(file.handle, 0, MoveMethod::End, &end)) return -1;
  return end;
}

// Reads `size` bytes at `offset` whole.
bool ReadAt(OpenFile& file, std::int64_t offset, std::uint8_t* into, std::int64_t size) {
  if (!MoveTo(file, offset)) return false;
  while (size > 0) {
    const std::uint32_t want =
        size < kLargeWriteBlock ? static_cast<std::uint32_t>(size) : kLargeWriteBlock;
    const std::int64_t got = ReadUpTo(file, into, want);
    if (got != want) return false;
    into += got;
    size -= got;
  }
  return true;
}

// Writes `size` bytes at the position in large writes, each ending on a
// journal block boundary when the position did.
bool WriteAll(OpenFile& file, const std::uint8_t* bytes, std::int64_t size) {
  while (size > 0) {
    const std::uint32_t take =
        size < kLargeWriteBlock ? static_cast<std::uint32_t>(size) : kLargeWriteBlock;
    if (!WriteFileBytes(file, bytes, take)) return false;
    bytes += take;
    size -= take;
  }
  return true;
}

// Writes the original's bytes [from, to) at the position, as they lie in
// the file, and sums them into `crc`. `original` holds the bytes from the
// file's offset `origin` on; a swapped file's (all of it, from offset 0)
// in the machine's unit order, put back in the file's through a staging
// area.
bool WriteOriginal(OpenFile& file, const std::uint8_t* original, std::int64_t origin,
                   bool swap_units, std::int64_t from, std::int64_t to, std::uint32_t* crc) {
  if (!swap_units) {
    *crc = Crc32c(*crc, original + (from - origin), static_cast<std::size_t>(to - from));
    return WriteAll(file, original + (from - origin), to - from);
  }
  // A large staging area where it can be had, else a small one: the
  // writes are as few as the fill's own.
  std::uint8_t small[kSmallWriteBlock];
  Memory& memory = *file.roles.memory;
  auto* large = static_cast<std::uint8_t*>(memory.Allocate(kLargeWriteBlock, false));
  std::uint8_t* const staging = large != nullptr ? large : small;
  const std::int64_t block = large != nullptr ? kLargeWriteBlock : kSmallWriteBlock;
  bool written = true;
  while (from < to && written) {
    const std::int64_t take = to - from < block ? to - from : block;
    // Whole units: the first changed block and the file's end are even.
    const auto* units = reinterpret_cast<const char16_t*>(original + from);
    auto* swapped = reinterpret_cast<char16_t*>(staging);
    for (std::int64_t i = 0; i < take / 2; ++i) swapped[i] = SwappedUnit(units[i]);
    *crc = Crc32c(*crc, staging, static_cast<std::size_t>(take));
    written = WriteAll(file, staging, take);
    from += take;
  }
  if (large != nullptr) memory.Release(large);
  return written;
}

// Removes the journal by its name once its handle is closed, and makes the
// removal durable.
bool RemoveClosedJournal(OpenFile& file, OpenFile& journal) {
  if (journal.is_open) CloseOpenFile(journal);
  journal.is_open = false;
  JournalFiles& journals = *file.roles.journal;
  return journals.RemoveJournal() && journals.SyncJournalFolder();
}

// What recovery compares: the journal's header and body, and the file as
// it now is.
struct Evidence {
  JournalHeader header;
  const std::uint8_t* original = nullptr;  // from header.first_change on
  const std::uint8_t* checksums = nullptr;
  const std::uint8_t* now = nullptr;
  std::int64_t now_length = 0;
};

std::uint32_t ChecksumOf(const Evidence& e, std::int64_t block) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | e.checksums[block * 4 + i];
  return value;
}

// Whether the file's bytes [from, to) past the original's end are the
// output's up to the end of the block that holds the original's end (or of
// the output), zeros after: a rollback cut off before it set the length
// leaves the original there, then the output's bytes.
bool HoldsOutputTail(const Evidence& e, std::int64_t from, std::int64_t to) {
  const std::int64_t end = e.header.file.length;
  const std::int64_t block_end = (end / kJournalBlock + 1) * kJournalBlock;
  const std::int64_t tail_end =
      block_end < e.header.output_length ? block_end : e.header.output_length;
  if (from != end || to < tail_end || end % kJournalBlock == 0) return false;
  if (Crc32c(0, e.now + end, static_cast<std::size_t>(tail_end - end)) != e.header.tail_crc) {
    return false;
  }
  for (std::int64_t at = tail_end; at < to; ++at) {
    if (e.now[at] != 0) return false;
  }
  return true;
}

// Whether the file's bytes [from, to) are the original's, or the room
// claim's zeros past the original's end.
bool IsOriginal(const Evidence& e, std::int64_t from, std::int64_t to) {
  const std::int64_t kept_end = to < e.header.file.length ? to : e.header.file.length;
  if (from < kept_end) {
    if (from < e.header.first_change) return false;
    if (std::memcmp(e.now + from, e.original + (from - e.header.first_change),
                    static_cast<std::size_t>(kept_end - from)) != 0) {
      return false;
    }
  }
  const std::int64_t rest = kept_end > from ? kept_end : from;
  for (std::int64_t at = rest; at < to; ++at) {
    if (e.now[at] != 0) return HoldsOutputTail(e, rest, to);
  }
  return true;
}

// Whether the file holds the output's block from `from` whole, and after
// it, up to `to`, the original's bytes or zeros.
bool IsOutput(const Evidence& e, std::int64_t from, std::int64_t to) {
  if (from >= e.header.output_length) return false;
  const std::int64_t block_end =
      from + kJournalBlock < e.header.output_length ? from + kJournalBlock : e.header.output_length;
  const std::int64_t original_end = e.header.file.length;
  if (to < block_end) {
    // The file ends at the original's end, inside the output's block: the
    // output written over the original, the claim of a longer length lost.
    return to == original_end && to == e.now_length &&
           Crc32c(0, e.now + from, static_cast<std::size_t>(to - from)) == e.header.end_crc;
  }
  const std::uint32_t crc = Crc32c(0, e.now + from, static_cast<std::size_t>(block_end - from));
  return crc == ChecksumOf(e, from / kJournalBlock) && IsOriginal(e, block_end, to);
}

// The fill wrote its whole output: the file begins with it.
bool OutputComplete(const Evidence& e) {
  if (e.now_length < e.header.output_length) return false;
  for (std::int64_t from = 0; from < e.header.output_length; from += kJournalBlock) {
    const std::int64_t to = from + kJournalBlock < e.header.output_length ? from + kJournalBlock
                                                                          : e.header.output_length;
    if (!IsOutput(e, from, to)) return false;
  }
  return true;
}

// Every block of the file is the original's, the output's, or zeros past
// the original's end: the fill's own writes, and no one else's.
bool OnlyTheFillsWrites(const Evidence& e) {
  for (std::int64_t from = 0; from < e.now_length; from += kJournalBlock) {
    const std::int64_t to =
        from + kJournalBlock < e.now_length ? from + kJournalBlock : e.now_length;
    if (!IsOriginal(e, from, to) && !IsOutput(e, from, to)) return false;
  }
  return true;
}

bool Finish(OpenFile& file, OpenFile& journal, const Evidence& e, JournalStep* step) {
  Files& files = *file.roles.files;
  if (e.now_length > e.header.output_length &&
      !(MoveTo(file, e.header.output_length) && files.SetEnd(file.handle))) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  if (!file.roles.journal->SyncFile(file.handle) || !RemoveClosedJournal(file, journal)) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  step->recovery = JournalRecovery::Finished;
  return true;
}

// Puts back the file's bytes from the first changed block, its length and
// its modification time, and makes them durable.
bool PutBack(OpenFile& file, const JournalHeader& header, const std::uint8_t* original,
             std::int64_t origin, bool swap_units) {
  std::uint32_t unused = 0;
  return MoveTo(file, header.first_change) &&
         WriteOriginal(file, original, origin, swap_units, header.first_change, header.file.length,
                       &unused) &&
         MoveTo(file, header.file.length) && file.roles.files->SetEnd(file.handle) &&
         file.roles.journal->SetModified(file.handle, header.file.modified) &&
         file.roles.journal->SyncFile(file.handle);
}

bool RollBack(OpenFile& file, OpenFile& journal, const Evidence& e, JournalStep* step) {
  // The body's bytes begin at the first changed block, in the file's order.
  if (!PutBack(file, e.header, e.original, e.header.first_change, false) ||
      !RemoveClosedJournal(file, journal)) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  step->recovery = JournalRecovery::RolledBack;
  return true;
}

// A journal whose header does not hold, or an empty one, was never made
// durable, so its fill never touched the file: it goes, and the fill with it.
bool Discard(OpenFile& file, OpenFile& journal, JournalStep* step) {
  if (!RemoveClosedJournal(file, journal)) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  return true;
}

bool AllZero(const std::uint8_t* bytes, std::int64_t size) {
  for (std::int64_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The journal whole and the file whole, compared; `memory` holds both.
bool Judge(OpenFile& file, OpenFile& journal, Evidence& e, std::uint8_t* journal_bytes,
           JournalStep* step) {
  FileIdentity identity;
  if (!file.roles.journal->IdentifyFile(file.handle, &identity)) {
    return Refuse(step, JournalRefusal::Unreadable, LastCode(file, step));
  }
  if (identity.volume != e.header.file.volume || identity.index != e.header.file.index) {
    return Refuse(step, JournalRefusal::OtherFile);
  }
  e.original = journal_bytes + kJournalHeaderSize;
  e.checksums = e.original + (e.header.file.length - e.header.first_change);
  if (OutputComplete(e)) return Finish(file, journal, e, step);
  if (OnlyTheFillsWrites(e)) return RollBack(file, journal, e, step);
  return Refuse(step, JournalRefusal::Edited);
}

// Reads the journal and the file and decides; the memory for both is the
// memory role's, given back before the end.
bool Recover(OpenFile& file, OpenFile& journal, JournalStep* step) {
  const std::int64_t length = LengthOf(journal);
  if (length < 0) return Refuse(step, JournalRefusal::Unreadable, LastCode(file, step));
  if (length == 0) return Discard(file, journal, step);
  std::uint8_t block[kJournalHeaderSize] = {};
  const std::int64_t head = length < kJournalHeaderSize ? length : kJournalHeaderSize;
  if (!ReadAt(journal, 0, block, head)) {
    return Refuse(step, JournalRefusal::Unreadable, LastCode(file, step));
  }
  // A first block of zeros: the magic, the journal's first write, never
  // reached the disk, so neither did anything after it.
  if (AllZero(block, head)) return Discard(file, journal, step);
  Evidence e;
  const HeaderCheck check = DecodeJournalHeader(block, head, &e.header);
  if (check == HeaderCheck::NoMagic) return Refuse(step, JournalRefusal::NotAJournal);
  if (check == HeaderCheck::Broken || length != kJournalHeaderSize + JournalBodyLength(e.header)) {
    return Discard(file, journal, step);
  }
  e.now_length = LengthOf(file);
  Memory& memory = *file.roles.memory;
  auto* bytes = static_cast<std::uint8_t*>(memory.Allocate(
      static_cast<std::uint64_t>(length + (e.now_length > 0 ? e.now_length : 0)), false));
  if (e.now_length < 0 || bytes == nullptr) {
    if (bytes != nullptr) memory.Release(bytes);
    return Refuse(step, JournalRefusal::Unreadable, LastCode(file, step));
  }
  bool decided = false;
  if (!ReadAt(journal, 0, bytes, length) || !ReadAt(file, 0, bytes + length, e.now_length)) {
    Refuse(step, JournalRefusal::Unreadable, LastCode(file, step));
  } else if (Crc32c(0, bytes + kJournalHeaderSize,
                    static_cast<std::size_t>(length - kJournalHeaderSize)) != e.header.body_crc) {
    decided = Discard(file, journal, step);
  } else {
    e.now = bytes + length;
    decided = Judge(file, journal, e, bytes, step);
  }
  memory.Release(bytes);
  return decided;
}

JournalRefusal RefusalOf(JournalFound found) {
  switch (found) {
    case JournalFound::NotRegular:
      return JournalRefusal::NotRegular;
    case JournalFound::NotOwned:
      return JournalRefusal::NotOwned;
    case JournalFound::OpenToOthers:
      return JournalRefusal::OpenToOthers;
    default:
      return JournalRefusal::CannotMake;
  }
}

}  // namespace

bool RecoverFromJournal(OpenFile& file, const PathChar* path, bool journaled, JournalStep* step) {
  if (file.kind != FileKind::Disk) {
    return journaled ? Refuse(step, JournalRefusal::NotOnDisk) : true;
  }
  if (journaled && !file.fill_locked) return Refuse(step, JournalRefusal::NoLock);
  FileHandle handle = kInvalidHandle;
  const JournalFound found = file.roles.journal->FindJournal(path, file.handle, &handle);
  if (found == JournalFound::None) return true;
  if (found == JournalFound::Unreachable) {
    return journaled ? Refuse(step, JournalRefusal::CannotMake, LastCode(file, step)) : true;
  }
  if (found != JournalFound::Found) return Refuse(step, RefusalOf(found));
  OpenFile journal = JournalRecord(file.roles, handle);
  const bool went_on = Recover(file, journal, step);
  if (journal.is_open) CloseOpenFile(journal);
  // The fill's own writes are counted from its first byte, recovery's not.
  file.bytes_taken = 0;
  file.broke_off_at = -1;
  file.write_cut_short = false;
  // Recovery's reads and writes leave the file's position anywhere: the
  // fill's steps begin where the open left it, at the first byte.
  return went_on && MoveTo(file, 0);
}

std::int64_t JournalSize(const OutputProbe& probe) {
  const std::int64_t first = probe.first_change / kJournalBlock * kJournalBlock;
  return kJournalHeaderSize + (probe.original_length - first) + 4 * probe.count;
}

bool MakeJournal(OpenFile& file, Journal& journal, const OutputProbe& probe, JournalStep* step) {
  JournalFiles& journals = *file.roles.journal;
  JournalHeader& header = journal.header;
  if (!journals.IdentifyFile(file.handle, &header.file)) {
    return Refuse(step, JournalRefusal::CannotMake, LastCode(file, step));
  }
  header.file.length = probe.original_length;
  header.first_change = probe.first_change / kJournalBlock * kJournalBlock;
  header.output_length = probe.at;
  header.end_crc = probe.end_crc;
  header.tail_crc = probe.tail_crc;
  const FileHandle handle = journals.CreateJournal();
  if (handle == kInvalidHandle) {
    return Refuse(step, JournalRefusal::CannotMake, LastCode(file, step));
  }
  journal.file = JournalRecord(file.roles, handle);
  std::uint8_t block[kJournalHeaderSize];
  EncodeJournalStart(block);
  std::uint32_t crc = 0;
  // The magic first, then the body, synced; then the header that says the
  // body is whole, synced with the folder's entry.
  bool made = WriteAll(journal.file, block, kJournalHeaderSize) &&
              WriteOriginal(journal.file, probe.original, 0, probe.swap_units, header.first_change,
                            probe.original_length, &crc);
  if (made) {
    const auto* sums = reinterpret_cast<const std::uint8_t*>(probe.checksums);
    crc = Crc32c(crc, sums, static_cast<std::size_t>(probe.count) * 4);
    header.body_crc = crc;
    EncodeJournalHeader(header, block);
    made = WriteAll(journal.file, sums, probe.count * 4) && journals.SyncFile(handle) &&
           MoveTo(journal.file, 0) && WriteAll(journal.file, block, kJournalHeaderSize) &&
           journals.SyncFile(handle) && journals.SyncJournalFolder();
  }
  if (made) return true;
  const std::uint32_t code = LastCode(file, step);
  RemoveClosedJournal(file, journal.file);
  return Refuse(step, JournalRefusal::CannotMake, code);
}

bool CommitJournal(OpenFile& file, Journal& journal, JournalStep* step) {
  if (!file.roles.journal->SyncFile(file.handle) || !RemoveClosedJournal(file, journal.file)) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  return true;
}

bool RollBackFromJournal(OpenFile& file, Journal& journal, const std::uint8_t* original,
                         JournalStep* step) {
  if (!PutBack(file, journal.header, original, 0, file.swap_units) ||
      !RemoveClosedJournal(file, journal.file)) {
    return Refuse(step, JournalRefusal::Unfinished, LastCode(file, step));
  }
  step->recovery = JournalRecovery::RolledBack;
  return true;
}

bool DropJournal(OpenFile& file, Journal& journal) {
  return RemoveClosedJournal(file, journal.file);
}

void CloseJournal(Journal& journal) {
  if (journal.file.is_open) CloseOpenFile(journal.file);
  journal.file.is_open = false;
}
