#include "stream/journal/journal_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/journal/crc32c.h"

namespace {

struct CrcCase {
  const char* name;
  std::string bytes;
  std::uint32_t crc;
};

// Known answers of CRC-32C, and lengths that take each path of the loops:
// the eight-byte steps and the bytes after them.
TEST(Crc32c, KnownAnswers) {
  const CrcCase cases[] = {
      {"empty", "", 0x00000000u},
      {"check string", "123456789", 0xE3069283u},
      {"32 zeros", std::string(32, '\0'), 0x8A9136AAu},
      {"32 x FF", std::string(32, '\xFF'), 0x62A8AB43u},
      {"a", "a", 0xC1D04330u},
  };
  for (const CrcCase& c : cases) {
    EXPECT_EQ(Crc32c(0, c.bytes.data(), c.bytes.size()), c.crc) << c.name;
  }
}

TEST(Crc32c, GoesOnAcrossPiecesAtEveryCut) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>(i * 37 + 11);
  const std::uint32_t whole = Crc32c(0, text.data(), text.size());
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::uint32_t first = Crc32c(0, text.data(), cut);
    EXPECT_EQ(Crc32c(first, text.data() + cut, text.size() - cut), whole) << cut;
  }
}

// Large inputs are summed in lanes and joined: the same checksum as any
// cut into pieces, whichever way each piece is summed.
TEST(Crc32c, LanesJoinAsOneStream) {
  std::vector<std::uint8_t> bytes(100000);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  const std::uint32_t whole = Crc32c(0, bytes.data(), bytes.size());
  for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{4095}, std::size_t{12288},
                          std::size_t{32767}, std::size_t{50001}, std::size_t{99999}}) {
    const std::uint32_t first = Crc32c(0, bytes.data(), cut);
    EXPECT_EQ(Crc32c(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
  }
  // One byte at a time: the plainest way there is.
  std::uint32_t bytewise = 0;
  for (std::uint8_t byte : bytes) bytewise = Crc32c(bytewise, &byte, 1);
  EXPECT_EQ(bytewise, whole);
}

// Blocks summed several at once give each block's own checksum, for
// every count around the three at a time and a block size of no whole
// words.
TEST(Crc32c, BlocksSumAsEachAlone) {
  std::vector<std::uint8_t> bytes(8 * 512);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (const std::size_t block : {std::size_t{512}, std::size_t{100}}) {
    for (std::size_t count = 0; count <= 7; ++count) {
      std::vector<std::uint32_t> sums(count + 1, 0xDEADBEEFu);
      Crc32cOfBlocks(bytes.data(), block, count, sums.data());
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(sums[i], Crc32c(0, bytes.data() + i * block, block)) << block << " " << count;
      }
      EXPECT_EQ(sums[count], 0xDEADBEEFu);  // nothing past the last
    }
  }
}

JournalHeader SampleHeader() {
  JournalHeader header;
  header.file = FileIdentity{.volume = 0x1122334455667788u,
                             .index = 99,
                             .owner = 1000,
                             .length = 5000,
                             .modified = 1765000000123456789};
  header.first_change = 1024;
  header.output_length = 4321;
  header.body_crc = 0xDEADBEEFu;
  return header;
}

TEST(JournalHeader, RoundTrips) {
  std::uint8_t block[kJournalHeaderSize];
  EncodeJournalHeader(SampleHeader(), block);
  JournalHeader read;
  ASSERT_EQ(DecodeJournalHeader(block, kJournalHeaderSize, &read), HeaderCheck::Holds);
  const JournalHeader want = SampleHeader();
  EXPECT_EQ(read.file.volume, want.file.volume);
  EXPECT_EQ(read.file.index, want.file.index);
  EXPECT_EQ(read.file.owner, want.file.owner);
  EXPECT_EQ(read.file.length, want.file.length);
  EXPECT_EQ(read.file.modified, want.file.modified);
  EXPECT_EQ(read.first_change, want.first_change);
  EXPECT_EQ(read.output_length, want.output_length);
  EXPECT_EQ(read.body_crc, want.body_crc);
  EXPECT_EQ(JournalBodyLength(read), 5000 - 1024 + 4 * 9);
}

// What a crash or a stranger can leave at the journal's start, and what
// recovery must take it for.
TEST(JournalHeader, TellsNoJournalFromOneNeverMadeDurable) {
  std::uint8_t whole[kJournalHeaderSize];
  EncodeJournalHeader(SampleHeader(), whole);
  std::uint8_t start[kJournalHeaderSize];
  EncodeJournalStart(start);
  std::uint8_t flipped[kJournalHeaderSize];
  std::memcpy(flipped, whole, sizeof flipped);
  flipped[40] ^= 1;  // a bit of the length
  std::uint8_t stranger[kJournalHeaderSize] = {'#', '!', '/', 'b', 'i', 'n'};
  JournalHeader odd = SampleHeader();
  odd.first_change = 1000;  // not on a block boundary: no fill writes that
  std::uint8_t unaligned[kJournalHeaderSize];
  EncodeJournalHeader(odd, unaligned);
  struct Case {
    const char* name;
    const std::uint8_t* block;
    std::int64_t available;
    HeaderCheck want;
  };
  const Case cases[] = {
      {"whole", whole, kJournalHeaderSize, HeaderCheck::Holds},
      {"only the magic", start, kJournalHeaderSize, HeaderCheck::Broken},
      {"a bit flipped", flipped, kJournalHeaderSize, HeaderCheck::Broken},
      {"cut inside the header", whole, 40, HeaderCheck::Broken},
      {"cut inside the magic", whole, 5, HeaderCheck::Broken},
      {"another program's file", stranger, kJournalHeaderSize, HeaderCheck::NoMagic},
      {"a first change off the blocks", unaligned, kJournalHeaderSize, HeaderCheck::Broken},
  };
  for (const Case& c : cases) {
    JournalHeader read;
    EXPECT_EQ(DecodeJournalHeader(c.block, c.available, &read), c.want) << c.name;
  }
}

}  // namespace
