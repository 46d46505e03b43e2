/*
 * Takes a fill's output in pieces, finding the first byte that differs from the original and
 * keeping a CRC-32C of each 512-byte block in an array that grows as needed. Any split of the
 * output may be fed to ProbeOutput; FinishProbe then sums a last partial block and settles
 * first_change. Blocks near the original's end go byte by byte so end_crc and tail_crc can be cut
 * at that exact offset; the others are summed in bulk.
 */
#include "stream/journal/output_probe.h"

#include <cstring>

#include "stream/journal/crc32c.h"
#include "stream/journal/journal_format.h"

namespace {

// The original's byte at `offset`, as it lies in the file.
std::uint8_t OriginalByte(const OutputProbe& probe, std::int64_t offset) {
  // With swap_units, each pair of bytes trades places: offset 6 reads original[7] and 7 reads
  // original[6].
  return probe.original[probe.swap_units ? offset ^ 1 : offset];
}

// Looks for the first change among the `size` output bytes at probe.at.
void FindChange(OutputProbe& probe, const std::uint8_t* bytes, std::int32_t size) {
  const std::int64_t end = probe.at + size;
  const std::int64_t common = end < probe.original_length ? end : probe.original_length;
  std::int64_t offset = probe.at;
  // Unswapped, one memcmp skips an equal stretch; only when it differs, or units are swapped, does
  // the loop go byte by byte.
  if (!probe.swap_units && offset < common &&
      std::memcmp(bytes, probe.original + offset, static_cast<std::size_t>(common - offset)) == 0) {
    offset = common;
  }
  for (; offset < common; ++offset) {
    if (bytes[offset - probe.at] != OriginalByte(probe, offset)) {
      probe.first_change = offset;
      return;
    }
  }
  // Equal as far as the original goes but longer: the change is at the original's end. An output
  // still within the original leaves -1 for the next piece.
  if (end > probe.original_length) probe.first_change = probe.original_length;
}

// Room in the checksums for `more` of them.
bool MakeRoom(OutputProbe& probe, std::int64_t more) {
  if (probe.count + more <= probe.capacity) return true;
  // At least 1024 entries, then doubled until the need fits: 1024 held and 5 more gives 2048.
  std::int64_t grown = probe.capacity < 1024 ? 1024 : probe.capacity * 2;
  while (grown < probe.count + more) grown *= 2;
  auto* larger = static_cast<std::uint32_t*>(
      probe.memory->Allocate(static_cast<std::uint64_t>(grown) * 4, false));
  // The old array stays; `failed` makes every later ProbeOutput and FinishProbe return false.
  if (larger == nullptr) {
    probe.failed = true;
    return false;
  }
  if (probe.count > 0) {
    std::memcpy(larger, probe.checksums, static_cast<std::size_t>(probe.count) * 4);
  }
  if (probe.checksums != nullptr) probe.memory->Release(probe.checksums);
  probe.checksums = larger;
  probe.capacity = grown;
  return true;
}

bool KeepChecksum(OutputProbe& probe, std::uint32_t crc) {
  if (!MakeRoom(probe, 1)) return false;
  probe.checksums[probe.count++] = crc;
  return true;
}

// Whole blocks of the output from a block's start, summed together, but
// for the blocks around the original's end, which keep sums of their parts
// (ProbeOutput). The blocks taken.
std::int32_t SumWholeBlocks(OutputProbe& probe, const std::uint8_t* bytes, std::int32_t size) {
  // Only from a block's start with a whole block in hand; the rest goes byte by byte in
  // ProbeOutput.
  if (probe.in_block != 0 || size < kJournalBlock) return 0;
  const std::int64_t first = probe.at / kJournalBlock;
  std::int64_t blocks = size / kJournalBlock;
  const std::int64_t end = probe.original_length;
  const std::int64_t end_block = end / kJournalBlock;
  // A run that reaches blocks end_block-1 to end_block+1 stops before them, so ProbeOutput sums
  // those byte by byte: with a 5000-byte original end_block is 9, and 20 blocks from block 0
  // become 8.
  if (end_block + 1 >= first && end_block - 1 < first + blocks) {
    blocks = end_block - 1 > first ? end_block - 1 - first : 0;
  }
  if (blocks == 0 || !MakeRoom(probe, blocks)) return 0;
  Crc32cOfBlocks(bytes, kJournalBlock, static_cast<std::size_t>(blocks),
                 probe.checksums + probe.count);
  probe.count += blocks;
  probe.at += blocks * kJournalBlock;
  return static_cast<std::int32_t>(blocks * kJournalBlock);
}

}  // namespace

bool ProbeOutput(OutputProbe& probe, const std::uint8_t* bytes, std::int32_t size) {
  if (probe.failed) return false;
  if (probe.first_change < 0) FindChange(probe, bytes, size);
  while (size > 0) {
    const std::int32_t summed = SumWholeBlocks(probe, bytes, size);
    if (probe.failed) return false;
    bytes += summed;
    size -= summed;
    if (size == 0) break;
    const std::int32_t room = kJournalBlock - probe.in_block;
    std::int32_t take = size < room ? size : room;
    const std::int64_t end = probe.original_length;
    // A take stops at the original's end, so that end falls on a take's edge: at 4990 with 100 to
    // take, only 10 go now.
    if (probe.at < end && probe.at + take > end) take = static_cast<std::int32_t>(end - probe.at);
    probe.block_crc = Crc32c(probe.block_crc, bytes, static_cast<std::size_t>(take));
    // From the end to the close of its block: for an end at 5000, bytes 5000 to 5119, or fewer if
    // the output stops sooner.
    if (probe.at >= end && probe.at < (end / kJournalBlock + 1) * kJournalBlock) {
      probe.tail_crc = Crc32c(probe.tail_crc, bytes, static_cast<std::size_t>(take));
    }
    probe.in_block += take;
    probe.at += take;
    // block_crc then sums the end's block from its start up to the end.
    if (probe.at == end) probe.end_crc = probe.block_crc;
    bytes += take;
    size -= take;
    if (probe.in_block == kJournalBlock) {
      if (!KeepChecksum(probe, probe.block_crc)) return false;
      probe.block_crc = 0;
      probe.in_block = 0;
    }
  }
  return true;
}

bool FinishProbe(OutputProbe& probe) {
  if (probe.failed) return false;
  // A last partial block is summed alone: a 4321-byte output's ninth checksum covers its last 225
  // bytes.
  if (probe.in_block > 0 && !KeepChecksum(probe, probe.block_crc)) return false;
  probe.block_crc = 0;
  probe.in_block = 0;
  // No byte differed: a shorter output changes the file at its own end, e.g. 3000 of 5000, and an
  // equal one gives the length.
  if (probe.first_change < 0) {
    probe.first_change = probe.at < probe.original_length ? probe.at : probe.original_length;
  }
  return true;
}

void ReleaseProbe(OutputProbe& probe) {
  if (probe.checksums != nullptr) probe.memory->Release(probe.checksums);
  probe.checksums = nullptr;
  probe.count = 0;
  probe.capacity = 0;
}
