// A loop device over an image file, for the tests of block devices. It needs
// root and a working losetup; where the machine has neither, `Why()` says so
// and the test skips. The device is detached again whatever the test does.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    if (geteuid() != 0) {
      why_ = "needs root to attach a loop device";
      return;
    }
    const std::string command = "losetup -f --show '" + image + "' 2>&1";
    FILE* answer = popen(command.c_str(), "r");
    if (answer == nullptr) {
      why_ = "losetup could not be started";
      return;
    }
    char line[512] = {};
    const bool got = fgets(line, sizeof line, answer) != nullptr;
    const int status = pclose(answer);
    std::string said = got ? line : "";
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (status != 0 || said.rfind("/dev/", 0) != 0) {
      why_ = "no loop device could be attached here: " + said;
      return;
    }
    path_ = said;
  }
  ~LoopDevice() {
    if (!path_.empty()) std::system(("losetup -d '" + path_ + "'").c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // The device's path; empty when none was attached.
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }

 private:
  std::string path_;
  std::string why_;
};
