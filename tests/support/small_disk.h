// The small file system that the test run mounts for the full-disk tests
// (tests/support/small_disk.sh, a CTest fixture), named by FT_SMALL_DISK.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/real_files.h"

// The folder, or "" when no small file system is mounted there (mounting
// needs root, and a test program run by hand has none).
inline std::string SmallDiskPath() {
  const char* path = std::getenv("FT_SMALL_DISK");
  if (path == nullptr || *path == '\0') return "";
  const std::string folder(path);
  return FileExists(folder + "/mounted") ? folder : "";
}
