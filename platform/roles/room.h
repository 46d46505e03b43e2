// The room role: whether a file can grow to a length, and the claim of that
// room on the disk before the first write.
#pragma once

#include <cstdint>

#include "platform/roles/files.h"

class Room {
 public:
  virtual ~Room() = default;

  // Whether the file can be written up to `length` bytes: within this
  // process's file-size limit, and, for what lies beyond its current end,
  // within the free space this user may use, counted in whole blocks. It
  // looks only and changes nothing. False when the length cannot be
  // reached, with LastError() the code a write past that point would give
  // (file too large, disk full); true when it can, or when the platform
  // cannot tell (then only the writes themselves will show).
  virtual bool CheckRoom(FileHandle file, std::int64_t length) = 0;
  // Makes sure the file has room for `length` bytes, extending it if it is
  // shorter, so that writes up to that length cannot fail for lack of space:
  // the room is claimed on the disk, not only promised. The position and the
  // bytes already in the file are left as they are; on failure the file's
  // length and modification time are as they were.
  virtual bool Reserve(FileHandle file, std::int64_t length) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
