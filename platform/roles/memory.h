// The memory role: blocks from the system's allocator.
#pragma once

#include <cstdint>

#include "platform/roles/io_tuning.h"

class Memory {
 public:
  virtual ~Memory() = default;

  // A block of `size` bytes, zero-filled when asked; null when it cannot be
  // had. Release(nullptr) does nothing.
  virtual void* Allocate(std::uint64_t size, bool zeroed) = 0;
  // A zero-filled block of `size` bytes that a file's bytes are read into
  // and written from, placed in its page as the copy place rule asks
  // (io_tuning.h); where the rule does not apply, Allocate(size, true).
  virtual void* AllocatePlaced(std::uint64_t size) = 0;
  virtual void Release(void* block) = 0;
  // Whether the copy place rule applies on this system and processor.
  virtual CopyPlaceRule CopyRule() = 0;
};
