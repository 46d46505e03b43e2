// Random text for the tests of the line ends, the stream and the fill:
// plain bytes with line ends, zero bytes, a noted byte and 1A sprinkled at
// chosen rates, so that pairs, lone CRs, marks and notes meet lane and block
// edges in every order. The one generator of random text in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// The byte the stream tests' reads note (any byte but CR, LF and 1A would do).
inline constexpr std::uint8_t kTestNotedByte = '#';

// How many of every thousand bytes are of each kind; the rest are plain
// bytes from 0x20 to 0xFF other than the noted byte.
struct ByteMix {
  int line_ends = 0;   // CR or LF, at even odds, so CR LF pairs are common
  int line_feeds = 0;  // LF alone, for text whose CRs do not matter
  int zeros = 0;
  int noted = 0;  // of `noted_byte`
  int end_marks = 0;
  std::uint8_t noted_byte = kTestNotedByte;
};

inline std::string RandomText(std::mt19937& random, std::size_t size, const ByteMix& mix) {
  std::string text(size, ' ');
  for (char& c : text) {
    int pick = std::uniform_int_distribution<int>(0, 999)(random);
    if ((pick -= mix.line_ends) < 0) {
      c = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? '\r' : '\n';
    } else if ((pick -= mix.line_feeds) < 0) {
      c = '\n';
    } else if ((pick -= mix.zeros) < 0) {
      c = '\0';
    } else if ((pick -= mix.noted) < 0) {
      c = static_cast<char>(mix.noted_byte);
    } else if ((pick -= mix.end_marks) < 0) {
      c = '\x1A';
    } else {
      // From 0x20 to 0xFF, passing over the noted byte where it is among them.
      const bool skips = mix.noted_byte >= 0x20;
      const int plain = std::uniform_int_distribution<int>(0x20, skips ? 0xFE : 0xFF)(random);
      c = static_cast<char>(skips && plain >= mix.noted_byte ? plain + 1 : plain);
    }
  }
  return text;
}

// Text made of line-end patterns and letters, at least `size` bytes: CR LF,
// lone CR and LF, CR CR LF, blank CR LF lines and LF CR, one piece after
// another in a random order.
inline std::string RandomLineEndPatterns(std::mt19937& random, std::size_t size) {
  static const char* const kPieces[] = {"\r\n", "\r", "\n",       "\r\r\n",
                                        "ab",   "c",  "\r\n\r\n", "\n\r"};
  std::string text;
  while (text.size() < size) text += kPieces[std::uniform_int_distribution<int>(0, 7)(random)];
  return text;
}
