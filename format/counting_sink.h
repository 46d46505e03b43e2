// CountingSink: writes nothing; counts the bytes and the LF bytes it is
// handed, so that a template's output size and its line count (each LF later
// becomes CR LF) are known before anything touches the file.
#pragma once

#include <algorithm>
#include <cstdint>

struct CountingSink {
  std::int64_t bytes = 0;
  std::int64_t line_feeds = 0;

  bool Put(std::uint8_t byte) {
    ++bytes;
    line_feeds += byte == 0x0A ? 1 : 0;
    return true;
  }

  bool PutRun(const std::uint8_t* run, std::int32_t size) {
    bytes += size;
    line_feeds += std::count(run, run + size, std::uint8_t{0x0A});
    return true;
  }

  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    bytes += size;
    line_feeds += byte == 0x0A ? size : 0;
    return true;
  }
};
