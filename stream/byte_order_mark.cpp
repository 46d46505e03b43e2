/*
 * Detects a UTF-16 byte order mark at the start of a disk file and records the unit size and byte
 * swapping on the open-file record. CheckByteOrderMark learns the length by moving to the end,
 * moves back to the start, reads at most two bytes, then moves back again, so callers always find
 * the position at the start. HoldsUtf16Text runs that check, resets the record to byte units, and
 * reads on from the start looking for a zero byte. StartsWithByteOrderMark makes the same two-byte
 * comparison on bytes already in memory.
 */
#include "stream/byte_order_mark.h"

#include <bit>

#include "stream/open_file.h"
#include "text/find_unit.h"

namespace {

// The mark as its two bytes lie in the file.
constexpr std::uint8_t kLittleEndianMark[2] = {0xFF, 0xFE};
constexpr std::uint8_t kBigEndianMark[2] = {0xFE, 0xFF};

bool IsMark(const std::uint8_t (&found)[2], const std::uint8_t (&mark)[2]) {
  return found[0] == mark[0] && found[1] == mark[1];
}

}  // namespace

ByteOrderCheck CheckByteOrderMark(OpenFile& file) {
  if (file.kind != FileKind::Disk) return ByteOrderCheck::NoByteOrderMark;
  Files& os = *file.roles.files;
  std::int64_t length = 0;
  std::int64_t at = 0;
  if (!os.SetPointer64(file.handle, 0, MoveMethod::End, &length) ||
      !os.SetPointer64(file.handle, 0, MoveMethod::Begin, &at)) {
    return ByteOrderCheck::Failed;
  }
  std::uint8_t found[2] = {};
  // Files shorter than two bytes skip the read, so `got` stays 0 and neither mark can match.
  const std::int64_t got = length >= 2 ? ReadUpTo(file, found, sizeof found) : 0;
  if (got < 0) return ByteOrderCheck::Failed;
  if (!os.SetPointer64(file.handle, 0, MoveMethod::Begin, &at)) return ByteOrderCheck::Failed;
  const bool little = got == 2 && IsMark(found, kLittleEndianMark);
  const bool big = got == 2 && IsMark(found, kBigEndianMark);
  if (!little && !big) return ByteOrderCheck::NoByteOrderMark;
  // An odd length is only judged once a mark was seen; a file with no mark is never OddLength.
  if (length % 2 != 0) return ByteOrderCheck::OddLength;
  file.unit_size = 2;
  // Swap when the mark's order differs from the host's: FF FE on a little-endian host gives true
  // != true, so no swap; on a big-endian host it swaps.
  file.swap_units = little != (std::endian::native == std::endian::little);
  return ByteOrderCheck::Found;
}

bool StartsWithByteOrderMark(const std::uint8_t* bytes, std::int64_t size) {
  if (size < 2) return false;
  const std::uint8_t found[2] = {bytes[0], bytes[1]};
  return IsMark(found, kLittleEndianMark) || IsMark(found, kBigEndianMark);
}

bool HoldsUtf16Text(OpenFile& file, bool& holds) {
  holds = false;
  // The mark as a UTF-16 open reads it, the file kept one of bytes.
  const ByteOrderCheck mark = CheckByteOrderMark(file);
  // The check may have set two-byte units; the zero-byte search must see raw bytes, so both are
  // put back whatever the check found.
  file.unit_size = 1;
  file.swap_units = false;
  if (mark == ByteOrderCheck::Failed) return false;
  if (mark == ByteOrderCheck::NoByteOrderMark) return true;
  // From the start, where the check left the position, in pieces until a
  // zero byte or the end.
  std::uint8_t piece[2048];
  // Only three exits: a failed read, a read of 0 bytes at the end, or a piece that holds a zero
  // byte.
  for (std::uint32_t got = 0;;) {
    if (!file.roles.files->ReadBytes(file.handle, piece, sizeof piece, &got)) return false;
    if (got == 0) return true;
    if (FindUnit(piece, piece + got, std::uint8_t{0}) != nullptr) {
      holds = true;
      return true;
    }
  }
}
