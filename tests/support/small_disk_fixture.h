// A test over each small file system the run mounted: a file and a filler
// on it, both removed after the test (and any paths a test adds), and a
// skip with the reason where none is mounted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/real_files.h"
#include "tests/support/small_disk.h"

struct SmallDisk {
  const char* name;
  std::string (*path)();
};
// ext4 stamps and grows a file in a claim that fails, tmpfs does not.
inline const SmallDisk kSmallDisks[] = {{"tmpfs", SmallDiskPath}, {"ext4", SmallExt4DiskPath}};

class SmallDiskTest : public ::testing::TestWithParam<SmallDisk> {
 protected:
  void SetUp() override {
    disk_ = GetParam().path();
    if (disk_.empty()) {
      GTEST_SKIP() << "no small " << GetParam().name
                   << " file system is mounted (FT_SMALL_DISK, FT_SMALL_EXT4_DISK): mounting one "
                      "needs root, and ctest mounts it before this program runs";
    }
    file_ = disk_ + "/template.ini";
    filler_ = disk_ + "/filler";
  }

  void TearDown() override {
    removed_.push_back(file_);
    removed_.push_back(filler_);
    for (const std::string& path : removed_) {
      if (!path.empty()) RemoveFile(path);
    }
  }

  std::string disk_;
  std::string file_;
  std::string filler_;
  std::vector<std::string> removed_;  // what else the test leaves on the disk
};
