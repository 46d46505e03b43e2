// What the journal's steps end with: what recovery did, and why a step
// refused the fill. The run's result keeps both for the report.
#pragma once

#include <cstdint>

// Why a journal step refused the fill, leaving the file and anything under
// the journal's name as they were.
enum class JournalRefusal : std::uint8_t {
  None,
  NotRegular,    // a link, FIFO, folder or other non-regular file has the journal's name
  NotOwned,      // the name's file is owned by neither this user nor the file's owner
  OpenToOthers,  // its mode lets other users in
  NotAJournal,   // a file of that name without the journal's magic
  OtherFile,     // a whole journal of another file
  Edited,        // the file changed since the journal's fill stopped
  Unreadable,    // the journal or the file could not be read, or no memory to compare them
  Unfinished,    // recovery could not finish or roll back (the journal stays)
  CannotMake,    // the journal could not be made (no name, no room, no folder)
  NoLock,        // the file system takes no lock between fills
  NotOnDisk,     // the file is a device or pipe, which no journal can keep
};

// What recovery did to the file.
enum class JournalRecovery : std::uint8_t {
  None,        // no journal, or one never made durable (removed)
  RolledBack,  // the file put back from the journal
  Finished,    // the fill had written its output: cut, synced, journal removed
};
