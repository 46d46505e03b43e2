// The memory role: blocks from the system's allocator.
#pragma once

#include <cstdint>

class Memory {
 public:
  virtual ~Memory() = default;

  // A block of `size` bytes, zero-filled when asked; null when it cannot be
  // had. Release(nullptr) does nothing.
  virtual void* Allocate(std::uint64_t size, bool zeroed) = 0;
  virtual void Release(void* block) = 0;
};
