// The rollback journal's layout. A journal is one header block, then its
// body: the file's original bytes from the block of the first change to
// the old end, then the CRC-32C of each 512-byte block of the fill's output
// (the last one as long as the output goes), four bytes each. The header
// is written last, once the body is on the disk, so that a journal whose
// header holds has a whole body: a header that does not hold was never
// made durable, and the file was never changed under it. Every number is
// little-endian.
#pragma once

#include <cstdint>

#include "platform/roles/journal_files.h"

// The unit of the checks: the output's checksums and the file's blocks
// compared in recovery are 512 bytes, the sector that a disk writes whole.
inline constexpr std::int32_t kJournalBlock = 512;
inline constexpr std::int32_t kJournalHeaderSize = 512;
// The magic, at the journal's first byte from its first write on.
inline constexpr std::uint8_t kJournalMagic[8] = {'F', 'T', 'J', 'o', 'u', 'r', '\r', '\n'};
inline constexpr std::uint32_t kJournalVersion = 1;

struct JournalHeader {
  FileIdentity file;  // the file's identity; its length and time as before the fill
  // The start of the 512-byte block that holds the fill's first change:
  // the body's original bytes begin there.
  std::int64_t first_change = 0;
  std::int64_t output_length = 0;
  std::uint32_t body_crc = 0;  // of the whole body, original bytes and checksums
  // Of a longer output, the checksum of its bytes from the start of the
  // block that holds the original's end up to that end.
  std::uint32_t end_crc = 0;
  // And of its bytes from that end to the end of that block (or of the
  // output).
  std::uint32_t tail_crc = 0;
};

// The output's blocks: how many checksums the body holds.
std::int64_t OutputBlockCount(std::int64_t output_length);
// The body's length in bytes, from the header's numbers.
std::int64_t JournalBodyLength(const JournalHeader& header);

// The header block, with its magic, version and its own checksum.
void EncodeJournalHeader(const JournalHeader& header, std::uint8_t block[kJournalHeaderSize]);
// The first block that goes to a new journal: the magic, the rest zero.
void EncodeJournalStart(std::uint8_t block[kJournalHeaderSize]);

enum class HeaderCheck : std::uint8_t {
  Holds,    // a whole header, its checksum right and its numbers possible
  NoMagic,  // the bytes do not begin with the magic: no journal of this tool's
  Broken,   // the magic, but a header that does not hold: never made durable
};
// Reads a header block of which `available` bytes (up to a block) exist.
HeaderCheck DecodeJournalHeader(const std::uint8_t* block, std::int64_t available,
                                JournalHeader* header);
