// The small file systems that the test run mounts for the full-disk tests
// (tests/support/small_disk.sh, a CTest fixture): a tmpfs named by
// FT_SMALL_DISK and an ext4 image named by FT_SMALL_EXT4_DISK.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/real_files.h"

// The folder named by `variable`, or "" when no small file system is mounted
// there (mounting needs root, and a test program run by hand has none).
inline std::string MountedSmallDisk(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return "";
  const std::string folder(path);
  return FileExists(folder + "/mounted") ? folder : "";
}

inline std::string SmallDiskPath() { return MountedSmallDisk("FT_SMALL_DISK"); }
inline std::string SmallExt4DiskPath() { return MountedSmallDisk("FT_SMALL_EXT4_DISK"); }
