// CountingSink: writes nothing; counts the bytes and the LF bytes it is
// handed, so that a template's output size and its line count (each LF later
// becomes CR LF) are known before anything touches the file.
#pragma once

#include <cstdint>

// LFs in `size` bytes from `bytes`, for a block of a fixed length no more
// than 255: the compiler turns the byte-wide tally into vector compares even
// at -O2, and it cannot wrap.
template <std::int32_t kBlock>
std::int64_t CountLineFeedsInBlocks(const std::uint8_t* bytes, std::int32_t& at, std::int32_t size) {
  static_assert(kBlock <= 255);
  std::int64_t line_feeds = 0;
  for (; size - at >= kBlock; at += kBlock) {
    std::uint8_t tally = 0;
    for (std::int32_t i = 0; i < kBlock; ++i) {
      tally = static_cast<std::uint8_t>(tally + (bytes[at + i] == 0x0A ? 1 : 0));
    }
    line_feeds += tally;
  }
  return line_feeds;
}

// Long runs go through large blocks, the short runs between directives
// through small ones, so that only a tail under 16 bytes is counted singly.
inline std::int64_t CountLineFeeds(const std::uint8_t* bytes, std::int32_t size) {
  std::int32_t at = 0;
  std::int64_t line_feeds = CountLineFeedsInBlocks<240>(bytes, at, size);
  line_feeds += CountLineFeedsInBlocks<16>(bytes, at, size);
  for (; at < size; ++at) {
    line_feeds += bytes[at] == 0x0A ? 1 : 0;
  }
  return line_feeds;
}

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
    line_feeds += CountLineFeeds(run, size);
    return true;
  }

  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    bytes += size;
    line_feeds += byte == 0x0A ? size : 0;
    return true;
  }
};
