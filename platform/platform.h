// One operating system's roles together, for the run sequence and the
// entries, which use them all. Every other caller takes only the roles it
// uses (platform/roles/): the stream the files, the room, the lock and
// memory; the report the output; the run alone holds the interrupts. Each platform implements them
// all in one class (posix/, win32/), which CMake chooses; tests substitute a scripted in-memory
// fake.
#pragma once

#include <cstdint>

#include "platform/roles/command_line.h"
#include "platform/roles/files.h"
#include "platform/roles/fill_lock.h"
#include "platform/roles/interrupts.h"
#include "platform/roles/journal_files.h"
#include "platform/roles/memory.h"
#include "platform/roles/output.h"
#include "platform/roles/room.h"
#include "platform/roles/settings.h"

class Platform : public CommandLine,
                 public Memory,
                 public Files,
                 public Room,
                 public FillLock,
                 public JournalFiles,
                 public Interrupts,
                 public Settings,
                 public Output {
 public:
  // One last error for every role: the code of the platform's last failed
  // call, whichever role made it.
  std::uint32_t LastError() override = 0;
};
