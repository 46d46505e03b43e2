// CountingSink: writes nothing; counts the units and the LF units it is
// handed, so that a template's output size and its line count (each LF later
// becomes CR LF) are known before anything touches the file. Written once
// over the code unit: a byte, or a UTF-16 file's 16-bit unit.
#pragma once

#include <cstdint>
#include <cstring>

// LFs in `size` bytes from `bytes`, for a block of a fixed length no more
// than 255: the compiler turns the byte-wide tally into vector compares even
// at -O2, and it cannot wrap.
template <std::int32_t kBlock>
std::int64_t CountLineFeedsInBlocks(const std::uint8_t* bytes, std::int32_t& at,
                                    std::int32_t size) {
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

// LFs in one 8-byte word. A byte of `x` is 0 exactly where the word held an
// LF; adding 0x7F to each byte's low 7 bits carries into bit 7 unless they
// were all 0, which keeps the test inside each byte. The flags (0 or 1 per
// byte) add up in the top byte of the product without overflowing it.
inline std::int64_t CountLineFeedsInWord(const std::uint8_t* bytes) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  const std::uint64_t x = word ^ (kOnes * 0x0A);
  const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
  const std::uint64_t flags = (~nonzero >> 7) & kOnes;
  return static_cast<std::int64_t>((flags * kOnes) >> 56);
}

// Long runs go through large blocks, which the compiler vectorises, and the
// rest word by word, so that only a tail under 8 bytes is counted singly.
// The rest is not left to the vectorizer: g++ 12 at -O3 miscounts a fully
// unrolled byte-wide tally over a block of 16.
inline std::int64_t CountLineFeeds(const std::uint8_t* bytes, std::int32_t size) {
  std::int32_t at = 0;
  std::int64_t line_feeds = CountLineFeedsInBlocks<240>(bytes, at, size);
  for (; size - at >= 8; at += 8) {
    line_feeds += CountLineFeedsInWord(bytes + at);
  }
  for (; at < size; ++at) {
    line_feeds += bytes[at] == 0x0A ? 1 : 0;
  }
  return line_feeds;
}

// LFs among `size` 16-bit units: the value's text under a wide directive,
// a few units as a rule; the compiler vectorises the plain loop.
inline std::int64_t CountLineFeeds(const char16_t* units, std::int32_t size) {
  std::int64_t line_feeds = 0;
  for (std::int32_t at = 0; at < size; ++at) line_feeds += units[at] == 0x0A ? 1 : 0;
  return line_feeds;
}

template <class UnitType>
struct CountingSinkOf {
  using Unit = UnitType;
  std::int64_t bytes = 0;  // units, which are bytes but in a UTF-16 file
  std::int64_t line_feeds = 0;

  bool Put(Unit byte) {
    ++bytes;
    line_feeds += byte == 0x0A ? 1 : 0;
    return true;
  }

  bool PutRun(const Unit* run, std::int32_t size) {
    bytes += size;
    line_feeds += CountLineFeeds(run, size);
    return true;
  }

  bool PutRepeated(Unit byte, std::int32_t size) {
    bytes += size;
    line_feeds += byte == 0x0A ? size : 0;
    return true;
  }
};
using CountingSink = CountingSinkOf<std::uint8_t>;

// CountingSink for a caller that already knows the template's LFs: the
// template's own runs are only measured, and `line_feeds` counts the LFs of
// the rest (the value's text), so the dry run visits the directives alone.
// Every LF of the template reaches the output, as part of one such run.
template <class UnitType>
struct OutputSizeSinkOf : CountingSinkOf<UnitType> {
  bool PutTemplateRun(const UnitType*, std::int32_t size) {
    this->bytes += size;
    return true;
  }
};
using OutputSizeSink = OutputSizeSinkOf<std::uint8_t>;
