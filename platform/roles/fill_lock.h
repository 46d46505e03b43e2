// The lock role: the lock that makes fills of one file take turns, and the
// pause between tries of it.
#pragma once

#include <cstdint>

#include "platform/roles/files.h"

class FillLock {
 public:
  virtual ~FillLock() = default;

  // The lock between fills: exclusive, taken without waiting, and kept to
  // fills alone, so that other programs' reads and writes of the file go on
  // as before (POSIX: flock; Windows: LockFileEx on a byte far past any
  // content the tool accepts). False when it was not taken; LastError() is
  // kErrorLockViolation when another handle holds it. Closing the handle
  // also gives the lock up.
  virtual bool TryLockForFill(FileHandle file) = 0;
  virtual bool UnlockForFill(FileHandle file) = 0;
  // Waits about `milliseconds` before the caller tries the lock again.
  virtual void Pause(std::uint32_t milliseconds) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
