/*
 * Lays out and reads back the journal's 512-byte header block and derives the body's length from
 * its numbers. Each field lies at a fixed offset after the magic as a little-endian number, closed
 * by the header's own CRC-32C of the bytes before it. Decoding answers no magic, a header that
 * fails (cut short, another version, a wrong checksum or impossible numbers), or one that holds.
 */
#include "stream/journal/journal_format.h"

#include <cstring>

#include "stream/journal/crc32c.h"

namespace {

// Where each field lies in the header block.
constexpr int kVersionAt = 8;
constexpr int kVolumeAt = 12;
constexpr int kIndexAt = 20;
constexpr int kOwnerAt = 28;
constexpr int kLengthAt = 36;
constexpr int kModifiedAt = 44;
constexpr int kFirstChangeAt = 52;
constexpr int kOutputLengthAt = 60;
constexpr int kBodyCrcAt = 68;
constexpr int kEndCrcAt = 72;
constexpr int kTailCrcAt = 76;
constexpr int kHeaderCrcAt = 80;  // of the bytes before it
constexpr std::int64_t kLargestLength = INT32_MAX;

// Stores the low `bytes` bytes of `value`, least significant first; any higher bytes are dropped.
void Put(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The inverse of Put: walks from the last byte down, shifting each in below the ones before.
std::uint64_t Get(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

// Rounds up: a 4321-byte output is 8 whole blocks and 225 bytes, so 9 checksums; a zero length
// gives none.
std::int64_t OutputBlockCount(std::int64_t output_length) {
  return (output_length + kJournalBlock - 1) / kJournalBlock;
}

// With length 5000, first change 1024 and output 4321: 3976 original bytes plus 9 checksums of 4
// bytes, 4012 in all.
std::int64_t JournalBodyLength(const JournalHeader& header) {
  return header.file.length - header.first_change + 4 * OutputBlockCount(header.output_length);
}

void EncodeJournalStart(std::uint8_t block[kJournalHeaderSize]) {
  std::memset(block, 0, kJournalHeaderSize);
  std::memcpy(block, kJournalMagic, sizeof kJournalMagic);
}

void EncodeJournalHeader(const JournalHeader& header, std::uint8_t block[kJournalHeaderSize]) {
  EncodeJournalStart(block);
  Put(block + kVersionAt, kJournalVersion, 4);
  Put(block + kVolumeAt, header.file.volume, 8);
  Put(block + kIndexAt, header.file.index, 8);
  Put(block + kOwnerAt, header.file.owner, 8);
  Put(block + kLengthAt, static_cast<std::uint64_t>(header.file.length), 8);
  Put(block + kModifiedAt, static_cast<std::uint64_t>(header.file.modified), 8);
  Put(block + kFirstChangeAt, static_cast<std::uint64_t>(header.first_change), 8);
  Put(block + kOutputLengthAt, static_cast<std::uint64_t>(header.output_length), 8);
  Put(block + kBodyCrcAt, header.body_crc, 4);
  Put(block + kEndCrcAt, header.end_crc, 4);
  Put(block + kTailCrcAt, header.tail_crc, 4);
  // Covers bytes 0 to 79, the magic and version too, and lies right after them.
  Put(block + kHeaderCrcAt, Crc32c(0, block, kHeaderCrcAt), 4);
}

HeaderCheck DecodeJournalHeader(const std::uint8_t* block, std::int64_t available,
                                JournalHeader* header) {
  const auto magic = static_cast<std::int64_t>(sizeof kJournalMagic);
  // Compares only the magic bytes that exist: a block cut to 5 bytes of the magic passes here and
  // is Broken below, as is one with none available, whose comparison is empty.
  if (std::memcmp(block, kJournalMagic,
                  static_cast<std::size_t>(available < magic ? available : magic)) != 0) {
    return HeaderCheck::NoMagic;
  }
  // Fewer than 84 bytes cannot hold the checksum; a start block's version is zero, so a journal
  // left with only its magic is Broken.
  if (available < kHeaderCrcAt + 4 || Get(block + kVersionAt, 4) != kJournalVersion ||
      Get(block + kHeaderCrcAt, 4) != Crc32c(0, block, kHeaderCrcAt)) {
    return HeaderCheck::Broken;
  }
  // Read into a local copy, so `*header` is changed only when every check passes.
  JournalHeader read;
  read.file.volume = Get(block + kVolumeAt, 8);
  read.file.index = Get(block + kIndexAt, 8);
  read.file.owner = Get(block + kOwnerAt, 8);
  read.file.length = static_cast<std::int64_t>(Get(block + kLengthAt, 8));
  read.file.modified = static_cast<std::int64_t>(Get(block + kModifiedAt, 8));
  read.first_change = static_cast<std::int64_t>(Get(block + kFirstChangeAt, 8));
  read.output_length = static_cast<std::int64_t>(Get(block + kOutputLengthAt, 8));
  read.body_crc = static_cast<std::uint32_t>(Get(block + kBodyCrcAt, 4));
  read.end_crc = static_cast<std::uint32_t>(Get(block + kEndCrcAt, 4));
  read.tail_crc = static_cast<std::uint32_t>(Get(block + kTailCrcAt, 4));
  // Numbers no fill writes: a header that holds its checksum but not these
  // is treated as one that never held.
  if (read.file.length < 0 || read.file.length > kLargestLength || read.output_length < 0 ||
      read.output_length > kLargestLength || read.first_change < 0 ||
      read.first_change > read.file.length || read.first_change % kJournalBlock != 0) {
    return HeaderCheck::Broken;
  }
  *header = read;
  return HeaderCheck::Holds;
}
