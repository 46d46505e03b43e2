// The platform's roles that the stream uses, and only those: the file's
// calls, the room, the lock between fills, memory for its buffer, and the
// rollback journal's calls.
#pragma once

#include "platform/roles/files.h"
#include "platform/roles/fill_lock.h"
#include "platform/roles/journal_files.h"
#include "platform/roles/memory.h"
#include "platform/roles/room.h"

struct StreamRoles {
  Files* files = nullptr;
  Room* room = nullptr;
  FillLock* lock = nullptr;
  Memory* memory = nullptr;
  JournalFiles* journal = nullptr;

  StreamRoles() = default;
  // Any system that plays all five roles (a platform, a test's fake).
  template <class System>
  StreamRoles(System& system)  // NOLINT(google-explicit-constructor): a platform is its roles
      : files(&system), room(&system), lock(&system), memory(&system), journal(&system) {}
};
