#include "stream/journal/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected 0x1EDC6F41

// Eight tables: a byte's contribution from each of the eight places in a
// word, so that the portable loop takes eight bytes a step. Made at the
// first use rather than by the compiler, so that they take no room in the
// program's file.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

void MakeTables(CrcTables& tables) {
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kPolynomial : 0u);
    tables[0][byte] = crc;
  }
  for (std::size_t table = 1; table < 8; ++table) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t before = tables[table - 1][byte];
      tables[table][byte] = (before >> 8) ^ tables[0][before & 0xFFu];
    }
  }
}

const CrcTables& Tables() {
  static CrcTables tables;
  static const bool made = (MakeTables(tables), true);
  (void)made;
  return tables;
}

std::uint32_t PortableCrc(std::uint32_t crc, const std::uint8_t* at, std::size_t size) {
  const CrcTables& tables = Tables();
  while (size >= 8) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + 4, 4);
    low ^= crc;  // little-endian words: the tables take the first byte lowest
    crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^ tables[5][(low >> 16) & 0xFFu] ^
          tables[4][low >> 24] ^ tables[3][high & 0xFFu] ^ tables[2][(high >> 8) & 0xFFu] ^
          tables[1][(high >> 16) & 0xFFu] ^ tables[0][high >> 24];
    at += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ tables[0][(crc ^ *at++) & 0xFFu];
  return crc;
}

#if defined(__x86_64__)
// SSE4.2's crc32 instruction takes eight bytes a step, but each step waits
// for the one before (three cycles) while the processor could start one a
// cycle: large inputs are summed as three lanes of kLane bytes at once, and
// the lanes joined. A checksum joined to the next lane's is first carried
// over kLane zero bytes, a linear map of its 32 bits that four tables of
// 256 entries hold.
constexpr std::size_t kLane = 4096;

using LaneShift = std::array<std::array<std::uint32_t, 256>, 4>;

[[gnu::target("sse4.2")]] std::uint32_t OverZeros(std::uint32_t crc) {
  std::uint64_t wide = crc;
  for (std::size_t step = 0; step < kLane / 8; ++step) wide = _mm_crc32_u64(wide, 0);
  return static_cast<std::uint32_t>(wide);
}

const LaneShift& Shift() {
  static LaneShift shift;
  static const bool made = [] {
    for (std::size_t place = 0; place < 4; ++place) {
      for (std::uint32_t byte = 0; byte < 256; ++byte) {
        shift[place][byte] = OverZeros(byte << (8 * place));
      }
    }
    return true;
  }();
  (void)made;
  return shift;
}

std::uint32_t Shifted(const LaneShift& shift, std::uint32_t crc) {
  return shift[0][crc & 0xFFu] ^ shift[1][(crc >> 8) & 0xFFu] ^ shift[2][(crc >> 16) & 0xFFu] ^
         shift[3][crc >> 24];
}

[[gnu::target("sse4.2")]] std::uint64_t Word(const std::uint8_t* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

[[gnu::target("sse4.2")]] std::uint32_t InstructionCrc(std::uint32_t crc, const std::uint8_t* at,
                                                       std::size_t size) {
  // Below a few steps of three lanes, the tables would cost more than
  // they save.
  if (size >= 8 * kLane) {
    const LaneShift& shift = Shift();
    while (size >= 3 * kLane) {
      std::uint64_t first = crc;
      std::uint64_t second = 0;
      std::uint64_t third = 0;
      for (std::size_t step = 0; step < kLane; step += 8) {
        first = _mm_crc32_u64(first, Word(at + step));
        second = _mm_crc32_u64(second, Word(at + kLane + step));
        third = _mm_crc32_u64(third, Word(at + 2 * kLane + step));
      }
      crc = Shifted(shift, Shifted(shift, static_cast<std::uint32_t>(first)) ^
                               static_cast<std::uint32_t>(second)) ^
            static_cast<std::uint32_t>(third);
      at += 3 * kLane;
      size -= 3 * kLane;
    }
  }
  std::uint64_t wide = crc;
  while (size >= 8) {
    wide = _mm_crc32_u64(wide, Word(at));
    at += 8;
    size -= 8;
  }
  auto narrow = static_cast<std::uint32_t>(wide);
  while (size-- > 0) narrow = _mm_crc32_u8(narrow, *at++);
  return narrow;
}

// Three blocks at once: their sums are independent, so the three chains of
// instructions overlap and nothing needs joining.
[[gnu::target("sse4.2")]] void InstructionBlocks(const std::uint8_t* at, std::size_t block,
                                                 std::size_t count, std::uint32_t* sums) {
  for (; count >= 3 && block % 8 == 0; count -= 3, at += 3 * block, sums += 3) {
    std::uint64_t first = ~std::uint32_t{0};
    std::uint64_t second = ~std::uint32_t{0};
    std::uint64_t third = ~std::uint32_t{0};
    for (std::size_t step = 0; step < block; step += 8) {
      first = _mm_crc32_u64(first, Word(at + step));
      second = _mm_crc32_u64(second, Word(at + block + step));
      third = _mm_crc32_u64(third, Word(at + 2 * block + step));
    }
    sums[0] = ~static_cast<std::uint32_t>(first);
    sums[1] = ~static_cast<std::uint32_t>(second);
    sums[2] = ~static_cast<std::uint32_t>(third);
  }
  for (; count > 0; --count, at += block, ++sums) sums[0] = ~InstructionCrc(~0u, at, block);
}

bool HasCrcInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2") != 0;
  return has;
}
#endif

}  // namespace

void Crc32cOfBlocks(const void* data, std::size_t block, std::size_t count, std::uint32_t* sums) {
  const auto* at = static_cast<const std::uint8_t*>(data);
#if defined(__x86_64__)
  if (HasCrcInstruction()) {
    InstructionBlocks(at, block, count, sums);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) sums[i] = Crc32c(0, at + i * block, block);
}

std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  if (HasCrcInstruction()) return ~InstructionCrc(crc, at, size);
#endif
  return ~PortableCrc(crc, at, size);
}
