// Random text for the tests of the line ends and the stream: plain bytes
// with line ends, zero bytes, `%` and 1A sprinkled at chosen rates, so that
// pairs, lone CRs, marks and notes meet lane and block edges in every order.
#pragma once

#include <cstddef>
#include <random>
#include <string>

// How many of every thousand bytes are of each kind; the rest are plain
// bytes from 0x20 to 0xFF other than `%`.
struct ByteMix {
  int line_ends = 0;  // CR or LF, at even odds, so CR LF pairs are common
  int zeros = 0;
  int percents = 0;
  int end_marks = 0;
};

inline std::string RandomText(std::mt19937& random, std::size_t size, const ByteMix& mix) {
  std::string text(size, ' ');
  for (char& c : text) {
    int pick = std::uniform_int_distribution<int>(0, 999)(random);
    if ((pick -= mix.line_ends) < 0) {
      c = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? '\r' : '\n';
    } else if ((pick -= mix.zeros) < 0) {
      c = '\0';
    } else if ((pick -= mix.percents) < 0) {
      c = '%';
    } else if ((pick -= mix.end_marks) < 0) {
      c = '\x1A';
    } else {
      const int plain = std::uniform_int_distribution<int>(0x20, 0xFE)(random);
      c = static_cast<char>(plain >= '%' ? plain + 1 : plain);
    }
  }
  return text;
}
