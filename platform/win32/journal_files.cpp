// The journal role in the Windows program: not yet kept there. Every call
// fails with ERROR_NOT_SUPPORTED, so that a fill that asks for a journal is
// refused before any change, and the look-up of a fill that does not finds
// no name it could reach.
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace {

bool NotSupported() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

bool Win32Platform::IdentifyFile(FileHandle, FileIdentity*) { return NotSupported(); }

JournalFound Win32Platform::FindJournal(const PathChar*, FileHandle, FileHandle* journal) {
  *journal = kInvalidHandle;
  NotSupported();
  return JournalFound::Unreachable;
}

FileHandle Win32Platform::CreateJournal() {
  NotSupported();
  return kInvalidHandle;
}

bool Win32Platform::RemoveJournal() { return NotSupported(); }
bool Win32Platform::SyncFile(FileHandle) { return NotSupported(); }
bool Win32Platform::SyncJournalFolder() { return NotSupported(); }
bool Win32Platform::SetModified(FileHandle, std::int64_t) { return NotSupported(); }
