// The output probe: where a journaled fill's dry run sends the output, as
// it would lie in the file, instead of the file. It finds the first byte
// that the fill changes and keeps the CRC-32C of each 512-byte block of the
// output, in one pass, so that the journal can be written before the file
// is touched.
#pragma once

#include <cstdint>

#include "platform/roles/memory.h"

struct OutputProbe {
  Memory* memory = nullptr;
  // The file's bytes as the read left them: in the machine's unit order,
  // which is not the file's when `swap_units` is set.
  const std::uint8_t* original = nullptr;
  std::int64_t original_length = 0;
  bool swap_units = false;

  std::int64_t at = 0;             // the output's bytes so far
  std::int64_t first_change = -1;  // the first byte that differs; -1 while none has
  std::uint32_t block_crc = 0;     // of the block being summed
  std::int32_t in_block = 0;       // its bytes so far
  // Of a longer output: the checksum of its bytes from the start of the
  // block that holds the original's end up to that end, where a file that
  // lost its new length ends.
  std::uint32_t end_crc = 0;
  // And of its bytes from that end to the end of that block (or of the
  // output): what a rollback cut off before its last cut leaves there.
  std::uint32_t tail_crc = 0;
  std::uint32_t* checksums = nullptr;
  std::int64_t count = 0;
  std::int64_t capacity = 0;
  bool failed = false;  // no memory for the checksums
};

// Takes the next `size` bytes of the output. False when the checksums'
// memory could not grow.
bool ProbeOutput(OutputProbe& probe, const std::uint8_t* bytes, std::int32_t size);
// Ends the output: its last block summed, and the first change known (a
// shorter output changes the file at its own end at the latest; the same
// output changes nothing, and the first change is then the length).
bool FinishProbe(OutputProbe& probe);
void ReleaseProbe(OutputProbe& probe);
