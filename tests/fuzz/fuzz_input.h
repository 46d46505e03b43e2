// What every fuzz target shares: the input read as a stream of small
// decisions, and the check that turns a broken property into a crash that
// libFuzzer keeps as an artifact.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

[[noreturn]] inline void PropertyFailed(const char* condition, int line) {
  std::fprintf(stderr, "property failed at line %d: %s\n", line, condition);
  std::abort();
}

// Aborts with the condition's text, so that the crash report says which
// property broke, not only where.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : PropertyFailed(#condition, __LINE__))

// Hands out the input front to back. Once it runs dry every read gives
// zeros, so that any input, however short, drives a complete run.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

  std::size_t Left() const { return static_cast<std::size_t>(end_ - at_); }

  std::uint8_t Byte() { return at_ != end_ ? *at_++ : 0; }

  // Two bytes, low first.
  std::uint16_t Unit() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }

  // Up to `count` bytes: fewer when the input ends first.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t taken = std::min(count, Left());
    std::vector<std::uint8_t> bytes(at_, at_ + taken);
    at_ += taken;
    return bytes;
  }

  std::vector<std::uint8_t> Rest() { return Bytes(Left()); }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};
