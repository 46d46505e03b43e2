// Platform over POSIX calls: open, fcntl, fstat, stat, lseek, read, write, ftruncate,
// getrlimit, fstatvfs, posix_fallocate, futimens, flock, nanosleep and close (and madvise for
// large blocks; sigprocmask, sigpending and sigaction for the interrupts held), with the
// results shaped as the Win32 calls shape them (see platform.h).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

class PosixPlatform final : public Platform {
 public:
  // `argv` must outlive the object: the path is handed out as main gave it.
  // First opens any of descriptors 0, 1 and 2 that is closed on /dev/null,
  // so that no file the run opens can take their numbers. Sets SIGXFSZ and
  // SIGPIPE to be ignored, so that a write beyond the file size limit, or to
  // a pipe nobody reads any more, fails (EFBIG, EPIPE) instead of killing the
  // process before the caller can see the failure.
  PosixPlatform(int argc, char** argv);
  // Frees a value block that the run ended without releasing (it does so
  // when it stops at the argument count or the open), so that the process
  // ends with nothing left allocated.
  ~PosixPlatform() override;

  bool SplitCommandLine(ArgumentList& args) override;
  void ReleaseArguments(ArgumentList& args) override;

  // Zeroed blocks of kHugePageAdviceMinimum or more (the template buffer)
  // are advised to use huge pages (madvise), which only changes how they
  // are faulted in.
  void* Allocate(std::uint64_t size, bool zeroed) override;
  // One block of kPlacedFrom or more at a time is placed, on a mapping of
  // its own, where the copy place rule applies; any other comes from
  // Allocate.
  void* AllocatePlaced(std::uint64_t size) override;
  void Release(void* block) override;
  // The processor's rule, looked up at the first call (a CPUID question,
  // which traps to the host in a virtual machine, so no earlier).
  CopyPlaceRule CopyRule() override;
  // Sets the rule instead of the processor: for tests and the benchmark's
  // floors, which must place their blocks as a fill would.
  void SetCopyRule(CopyPlaceRule rule);

  FileHandle OpenExisting(const PathChar* path) override;
  std::uint32_t QueryFileType(FileHandle file) override;
  std::uint32_t SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) override;
  bool SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                    std::int64_t* new_position) override;
  bool ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                 std::uint32_t* done) override;
  bool WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                  std::uint32_t* done) override;
  bool WriteGathered(FileHandle file, const ByteRun* runs, std::uint32_t count,
                     std::uint32_t* done) override;
  bool SetEnd(FileHandle file) override;
  bool CheckRoom(FileHandle file, std::int64_t length) override;
  bool Reserve(FileHandle file, std::int64_t length) override;
  bool TryLockForFill(FileHandle file) override;
  bool UnlockForFill(FileHandle file) override;
  void Pause(std::uint32_t milliseconds) override;
  bool CloseFile(FileHandle file) override;
  // held_signals.cpp
  void HoldInterrupts() override;
  std::int32_t PendingInterrupt() override;
  void ReleaseInterrupts() override;

  // journal_files.cpp
  bool IdentifyFile(FileHandle file, FileIdentity* identity) override;
  JournalFound FindJournal(const PathChar* path, FileHandle file, FileHandle* journal) override;
  FileHandle CreateJournal() override;
  bool RemoveJournal() override;
  bool SyncFile(FileHandle file) override;
  bool SyncJournalFolder() override;
  bool SetModified(FileHandle file, std::int64_t modified) override;

  std::uint32_t LastError() override;
  void WriteReport(const PathChar* destination, const char* line, std::int32_t size,
                   const PathChar* template_path) override;
  const PathChar* Setting(const char* variable) override;
  bool WriteStandardOutput(const char* text, std::int32_t size) override;
  std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) override;

 private:
  // Records `error_number` as the last error and returns false.
  bool Fail(int error_number);
  std::uint32_t RefuseMove(std::uint32_t code);
  void* MapPlaced(std::size_t bytes);
  // Closes the journal's folder and forgets its name.
  void ForgetJournal();
  bool PlaceJournal(const PathChar* path);
  bool OpenJournalFolder();
  JournalFound OpenFoundJournal(const struct stat& seen, FileHandle* journal);

  int argc_;
  char** argv_;
  std::uint32_t last_error_ = kErrorNone;
  void* unreleased_ = nullptr;
  // The one large zeroed block placed on a mapping of its own, while held.
  void* placed_ = nullptr;
  std::size_t placed_length_ = 0;
  CopyPlaceRule copy_rule_;
  bool copy_rule_known_ = false;
  // While interrupts are held: the signals held, and the mask before.
  bool holding_ = false;
  sigset_t held_{};
  sigset_t mask_before_{};
  // The journal's path, its name within it, and its folder once opened.
  char* journal_path_ = nullptr;
  const char* journal_name_ = nullptr;
  int journal_folder_ = -1;
};

// How errno values appear through LastError(): with kErrnoCodeBit set.
inline constexpr std::uint32_t PosixErrorCode(int error_number) {
  return kErrnoCodeBit | static_cast<std::uint32_t>(error_number);
}
