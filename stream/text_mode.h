// Text mode beneath TextStream: the removal of one final 1A at open, CR LF
// read as LF with the first 1A ending the data, and LF written as CR LF
// through a 5120-byte staging area.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "stream/open_file.h"

inline constexpr std::uint32_t kStagingSize = 5120;

// Bytes stored, 0 at end of data, -1 on failure. `size` is at most 2^31 - 1.
std::int32_t ReadText(OpenFile& file, void* destination, std::uint32_t size);
// `size` when every byte was written; otherwise fewer, or -1.
std::int32_t WriteText(OpenFile& file, const void* source, std::uint32_t size);

// The 32-bit platform move used by every position change of the stream: false
// on refusal (kInvalidSetFilePointer with a nonzero last error); a successful
// move clears the end-mark flag and stores the new position's low 32 bits.
bool MoveFilePointer(OpenFile& file, std::int32_t distance, MoveMethod method,
                     std::uint32_t* new_position);
