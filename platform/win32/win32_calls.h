// The Win32 calls beneath the platform's file roles and its report, made through one table
// that a test may change: it points an entry at a stand-in that fails, or
// that calls the real one and then fails, and so runs the platform's own
// failure paths on the real system. The program itself never changes it.
#pragma once

#include <windows.h>
#include <aclapi.h>

struct Win32Calls {
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::GetFileType) GetFileType;
  decltype(&::SetFilePointer) SetFilePointer;
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::GetFileSizeEx) GetFileSizeEx;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx;
  decltype(&::GetDiskFreeSpaceExW) GetDiskFreeSpaceExW;
  decltype(&::GetDiskFreeSpaceW) GetDiskFreeSpaceW;
  decltype(&::GetFileTime) GetFileTime;
  decltype(&::SetFileTime) SetFileTime;
  decltype(&::LockFileEx) LockFileEx;
  decltype(&::UnlockFileEx) UnlockFileEx;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::GetStdHandle) GetStdHandle;
  // The journal's: its path, its owner and access list, the running user,
  // its removal and the syncs.
  decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW;
  decltype(&::GetSecurityInfo) GetSecurityInfo;
  decltype(&::OpenProcessToken) OpenProcessToken;
  decltype(&::GetTokenInformation) GetTokenInformation;
  decltype(&::DeleteFileW) DeleteFileW;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
};

// The system's own calls.
Win32Calls RealWin32Calls();
// The table the platform calls through; the real calls until a test changes it.
Win32Calls& Win32SystemCalls();
