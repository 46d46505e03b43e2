// The journal role: what a fill needs beyond the files role to keep a
// rollback journal beside its file, and to find one a killed fill left:
// the file's identity, the journal's one look-up, its creation, removal and
// the syncs that make each step durable. The journal's bytes are read and
// written through the files role, over the handle this role gives.
#pragma once

#include <cstdint>

#include "native_char.h"  // PathChar: the platform's path character
#include "platform/roles/files.h"

// What makes a file the one a journal was written for, and what a rollback
// puts back besides its bytes.
struct FileIdentity {
  std::uint64_t volume = 0;  // the file system's id (POSIX f_fsid), the volume serial number
  std::uint64_t index = 0;   // the inode, or the file index
  std::uint64_t owner = 0;   // the owner's user id, or a digest of the owner's SID
  std::int64_t length = 0;
  std::int64_t modified = 0;  // the modification time, in the platform's own units
};

// What the look-up found under the journal's name.
enum class JournalFound : std::uint8_t {
  None,          // nothing of that name
  Found,         // a regular file that may be a journal: opened for reading and writing
  NotRegular,    // a link, FIFO, folder, device or socket
  NotOwned,      // owned by neither the running user nor the file's owner
  OpenToOthers,  // its mode or access list lets someone else in
  Unreachable,   // the name cannot be looked at (too long, a folder that cannot be opened)
};

class JournalFiles {
 public:
  virtual ~JournalFiles() = default;

  // The identity of the open file.
  virtual bool IdentifyFile(FileHandle file, FileIdentity* identity) = 0;

  // Looks once for the journal of the file at `path`, open as `file`: the
  // name `<final file>.filltemplate-journal`, beside the file a link ends
  // at, never following a link of the journal's own name. Found: the
  // journal is open in `*journal`, which the caller closes. The folder and
  // the name are kept for the calls below.
  virtual JournalFound FindJournal(const PathChar* path, FileHandle file, FileHandle* journal) = 0;
  // Creates the journal of the last look-up: new only (never over an
  // existing name, never through a link), for the running user alone.
  // kInvalidHandle on failure.
  virtual FileHandle CreateJournal() = 0;
  // Removes the journal of the last look-up by its name.
  virtual bool RemoveJournal() = 0;

  // Makes what was written to the file durable on the disk.
  virtual bool SyncFile(FileHandle file) = 0;
  // Makes the journal folder's entries durable (its creation, its removal).
  virtual bool SyncJournalFolder() = 0;
  // Sets the file's modification time, as FileIdentity gives it.
  virtual bool SetModified(FileHandle file, std::int64_t modified) = 0;

  // Why the last failed call failed.
  virtual std::uint32_t LastError() = 0;
};
