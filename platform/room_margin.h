// The room a file system needs beside a file's new data: the blocks of the
// map that says where the data lies (ext4's extent tree, xfs's block map,
// NTFS's runs). Both platforms' room checks add it, so that a claim of room
// does not fail part-way on a disk whose free space is scattered, where
// each new block may become an entry of its own in that map.
#pragma once

#include <cstdint>

// Measured on disks whose free space lay in one-block pieces: ext4 (1 KiB
// and 4 KiB blocks) needed one block of its tree per 84 and 340 new blocks,
// xfs (4 KiB) 7 blocks for 27,805, tmpfs none. One entry of at most 16 bytes
// per new block, after a block header of at most 72 bytes, covers each of
// them, and a few blocks more cover the map's upper levels.
inline constexpr std::uint64_t kMapEntryBytes = 16;
inline constexpr std::uint64_t kMapHeaderBytes = 72;
inline constexpr std::uint64_t kMapUpperBlocks = 8;

// The blocks of `block_size` bytes that the map may take when a file grows
// by `data_blocks` such blocks: none when it does not grow.
inline constexpr std::uint64_t MapBlocksFor(std::uint64_t data_blocks, std::uint64_t block_size) {
  if (data_blocks == 0) return 0;
  const std::uint64_t entries = block_size > kMapHeaderBytes + kMapEntryBytes
                                    ? (block_size - kMapHeaderBytes) / kMapEntryBytes
                                    : 1;
  return (data_blocks + entries - 1) / entries + kMapUpperBlocks;
}
