// Byte sinks for tests of code that formats into a sink.
#pragma once

#include <cstdint>
#include <string>

// Keeps every byte it is handed.
struct CollectingSink {
  std::string bytes;

  bool Put(std::uint8_t byte) {
    bytes.push_back(static_cast<char>(byte));
    return true;
  }
  bool PutRun(const std::uint8_t* run, std::int32_t size) {
    bytes.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(size));
    return true;
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    bytes.append(static_cast<std::size_t>(size), static_cast<char>(byte));
    return true;
  }
};

// Takes runs and repeats one byte at a time, as a sink with only a byte put
// would: the reference for the block paths.
struct BytewiseSink {
  CollectingSink collected;

  bool Put(std::uint8_t byte) { return collected.Put(byte); }
  bool PutRun(const std::uint8_t* run, std::int32_t size) {
    for (std::int32_t i = 0; i < size; ++i) {
      if (!Put(run[i])) {
        return false;
      }
    }
    return true;
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    for (std::int32_t i = 0; i < size; ++i) {
      if (!Put(byte)) {
        return false;
      }
    }
    return true;
  }
};

// Accepts the first `limit` bytes, then refuses every byte; notes any call
// that comes after a refusal.
struct FailingSink {
  std::int64_t limit = 0;
  std::string accepted;
  bool refused = false;
  std::int32_t calls_after_refusal = 0;

  bool Put(std::uint8_t byte) { return PutRepeated(byte, 1); }
  bool PutRun(const std::uint8_t* run, std::int32_t size) {
    NoteCall();
    for (std::int32_t i = 0; i < size; ++i) {
      if (!Accept(run[i])) {
        return false;
      }
    }
    return true;
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    NoteCall();
    for (std::int32_t i = 0; i < size; ++i) {
      if (!Accept(byte)) {
        return false;
      }
    }
    return true;
  }

 private:
  void NoteCall() { calls_after_refusal += refused ? 1 : 0; }
  bool Accept(std::uint8_t byte) {
    if (static_cast<std::int64_t>(accepted.size()) >= limit) {
      refused = true;
      return false;
    }
    accepted.push_back(static_cast<char>(byte));
    return true;
  }
};

// Counts the calls it gets; accepts everything.
struct CallCountingSink {
  std::int32_t calls = 0;
  std::int64_t bytes = 0;

  bool Put(std::uint8_t) { return Note(1); }
  bool PutRun(const std::uint8_t*, std::int32_t size) { return Note(size); }
  bool PutRepeated(std::uint8_t, std::int32_t size) { return Note(size); }

 private:
  bool Note(std::int32_t size) {
    ++calls;
    bytes += size;
    return true;
  }
};
