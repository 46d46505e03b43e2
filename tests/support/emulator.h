// The emulator that runs this build's programs on a processor of another
// family (the linux-arm64 preset's qemu-user), as CTest names it to the
// tests in FT_EMULATOR. The test programs run under it already; the real
// program they start must be started through it too, since the machine
// would not know how to run it. A test that cannot hold under emulation
// (it reads the calls a thread is blocked in from /proc, which shows the
// emulator's own) skips with a message.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The emulator's command, word by word; empty when the programs run natively.
inline std::vector<std::string> EmulatorCommand() {
  std::vector<std::string> words;
  const char* command = std::getenv("FT_EMULATOR");
  std::istringstream split(command != nullptr ? command : "");
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

inline bool UnderEmulator() { return !EmulatorCommand().empty(); }
