// Platform over the Win32 calls themselves: CommandLineToArgvW, the process
// heap, CreateFileW, GetFileType, SetFilePointer(Ex), ReadFile, WriteFile,
// SetEndOfFile, GetFileInformationByHandleEx, GetFinalPathNameByHandleW,
// GetDiskFreeSpaceExW, GetFileTime, SetFileTime, LockFileEx, UnlockFileEx, Sleep,
// CloseHandle and GetLastError.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class Win32Platform final : public Platform {
 public:
  bool SplitCommandLine(ArgumentList& args) override;
  void ReleaseArguments(ArgumentList& args) override;

  void* Allocate(std::uint64_t size, bool zeroed) override;
  void Release(void* block) override;

  FileHandle OpenExisting(const PathChar* path) override;
  std::uint32_t QueryFileType(FileHandle file) override;
  std::uint32_t SetPointer(FileHandle file, std::int32_t distance, MoveMethod method) override;
  bool SetPointer64(FileHandle file, std::int64_t distance, MoveMethod method,
                    std::int64_t* new_position) override;
  bool ReadBytes(FileHandle file, void* destination, std::uint32_t size,
                 std::uint32_t* done) override;
  bool WriteBytes(FileHandle file, const void* source, std::uint32_t size,
                  std::uint32_t* done) override;
  bool SetEnd(FileHandle file) override;
  bool CheckRoom(FileHandle file, std::int64_t length) override;
  bool Reserve(FileHandle file, std::int64_t length) override;
  bool TryLockForFill(FileHandle file) override;
  bool UnlockForFill(FileHandle file) override;
  void Pause(std::uint32_t milliseconds) override;
  bool CloseFile(FileHandle file) override;

  std::uint32_t LastError() override;
  const PathChar* ReportSetting() override;
  void WriteReport(const PathChar* destination, const char* line, std::int32_t size) override;
  std::int32_t DescribeError(std::uint32_t code, char* text, std::int32_t capacity) override;
};
