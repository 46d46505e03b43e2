// Platform over the Win32 calls themselves: CommandLineToArgvW, the process
// heap, CreateFileW, GetFileType, SetFilePointer(Ex), ReadFile, WriteFile,
// SetEndOfFile, GetFileInformationByHandleEx, GetFinalPathNameByHandleW,
// GetDiskFreeSpaceExW, GetFileTime, SetFileTime, LockFileEx, UnlockFileEx, Sleep,
// CloseHandle and GetLastError; for the report, GetEnvironmentVariableW,
// GetStdHandle, GetConsoleMode, WriteConsoleW, AttachConsole, FreeConsole,
// FormatMessageW, MultiByteToWideChar and WideCharToMultiByte (the report's
// and --help's own text only, never the value), GetFileInformationByHandle,
// GetFullPathNameW, CompareStringOrdinal, SetFileInformationByHandle (a log
// made in error taken away), GetTickCount64, and CreateThread with
// WaitForSingleObject for the report's writer, which the run waits for a
// second at most; for the journal, GetSecurityInfo, OpenProcessToken,
// GetTokenInformation, DeleteFileW and FlushFileBuffers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The system's message for an error code as one UTF-8 line: each line break
// inside it made one space, the spaces and line end that close it dropped,
// and at most `capacity` bytes stored at `text`, cut only between
// characters. Returns the bytes stored. `words` (`length` UTF-16 units) is
// rewritten on the way.
std::int32_t MessageToUtf8Line(wchar_t* words, std::int32_t length, char* text,
                               std::int32_t capacity);

class Win32Platform final : public Platform {
 public:
  Win32Platform() = default;
  // Frees the settings' buffers and the journal's path.
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  bool SplitCommandLine(ArgumentList& args) override;
  void ReleaseArguments(ArgumentList& args) override;

  void* Allocate(std::uint64_t size, bool zeroed) override;
  // The copy place rule is not measured on Windows: a placed block is the
  // heap's zeroed block.
  void* AllocatePlaced(std::uint64_t size) override { return Allocate(size, true); }
  void Release(void* block) override;
  CopyPlaceRule CopyRule() override { return {}; }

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
  // Interrupts: the role's own calls, which hold nothing. The windowed
  // program gets no console events (Ctrl-C, Ctrl-Break, a console closed).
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
  // Each variable that Setting has read, with its value as last read, from
  // the process heap: one record a variable, in a list.
  struct SettingText {
    SettingText* next;
    const char* variable;
    wchar_t* text;           // null until a value was read
    std::uint32_t capacity;  // the characters `text` holds, the ending zero counted
  };
  SettingText* settings_ = nullptr;

  // Frees the journal's path.
  void ForgetJournal();
  // The full path of the journal's name, from its look-up on (process heap).
  wchar_t* journal_path_ = nullptr;
};
