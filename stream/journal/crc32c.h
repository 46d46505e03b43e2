// CRC-32C (the Castagnoli polynomial, reflected), which the journal keeps
// of its header, its body and each block of a fill's output: the checksum
// that processors compute in an instruction of their own.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum of `size` bytes, going on from `crc` (0 to begin with):
// Crc32c(Crc32c(0, a), b) is the checksum of a followed by b.
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);

// The checksums of `count` blocks of `block` bytes each, one after the
// other from `data`, each from 0, into `sums`: the same as Crc32c of each,
// summed several at once where the processor can.
void Crc32cOfBlocks(const void* data, std::size_t block, std::size_t count, std::uint32_t* sums);
