// A template in file form: the file's bytes as they lie on disk, CR LF pairs
// kept, in the buffer the fill formats. Text mode would read each CR LF as LF
// and write each LF back as CR LF, so most bytes come back as they were:
// only a lone LF (one whose byte before is not a CR) becomes CR LF. The read
// marks the stretches of the file that hold such LFs, so that the write can
// hand every other stretch to the file straight from the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/roles/io_tuning.h"

// Which stretches (kFileFormStretch, aligned in the file) of a file of up
// to 2 GiB hold lone LFs, and which of those
// also hold LFs that follow a CR.
struct LineEndMap {
  static constexpr std::size_t kStretches = (std::size_t{1} << 31) / kFileFormStretch;
  std::uint64_t lone[kStretches / 64] = {};
  std::uint64_t paired[kStretches / 64] = {};
};

inline bool StretchMarked(const std::uint64_t* bits, std::size_t stretch) {
  return ((bits[stretch / 64] >> (stretch % 64)) & 1U) != 0;
}
