#include "stream/file_scan.h"

#include <cstring>

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEnd = 0x1A;
constexpr std::uint8_t kPercent = '%';

// Sixteen bytes at a time in the compiler's generic vectors, which every
// processor the tool is built for has in some form: the scan needs no form
// of its own per instruction set.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

inline Bytes16 Load(const std::uint8_t* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

inline Bytes16 Min(Bytes16 a, Bytes16 b) { return a < b ? a : b; }

// Vectors per tally: a byte-wide count of lone LFs cannot wrap within it.
constexpr std::size_t kTallyVectors = 255;

// The running state of a scan: per byte lane, the lone LFs and all LFs of the
// current tally and the least of two keys that reach 0 only at the bytes looked for.
struct Lanes {
  Bytes16 lone{};
  Bytes16 line_feeds{};
  Bytes16 percent_key;  // byte ^ '%': 0 at a `%`
  Bytes16 rare_key;     // min(byte, byte ^ 1A): 0 at a zero byte or a 1A
};

// Sixteen bytes at `at`, each held against the byte before it.
inline void ScanVector(const std::uint8_t* at, Lanes& lanes) {
  const Bytes16 bytes = Load(at);
  const Bytes16 previous = Load(at - 1);
  const auto line_feed = reinterpret_cast<Bytes16>(bytes == kLf);
  const auto after_cr = reinterpret_cast<Bytes16>(previous == kCr);
  lanes.lone -= line_feed & ~after_cr;
  lanes.line_feeds -= line_feed;
  lanes.percent_key = Min(lanes.percent_key, bytes ^ kPercent);
  lanes.rare_key = Min(lanes.rare_key, Min(bytes, bytes ^ kEnd));
}

std::int64_t SumLanes(Bytes16 lanes) {
  std::int64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += lanes[i];
  return sum;
}

bool AnyZeroLane(Bytes16 lanes) {
  for (int i = 0; i < 16; ++i) {
    if (lanes[i] == 0) return true;
  }
  return false;
}

// One byte at `at`, held against the byte before it, the scalar way.
void ScanByte(const std::uint8_t* at, std::uint8_t previous, FileScan& scan) {
  const std::uint8_t byte = *at;
  if (byte == kLf) ++(previous == kCr ? scan.paired_line_feeds : scan.lone_line_feeds);
  scan.percent = scan.percent || byte == kPercent;
  scan.zero = scan.zero || byte == 0;
  scan.end_mark = scan.end_mark || byte == kEnd;
}

}  // namespace

FileScan ScanFileBytes(const std::uint8_t* bytes, std::size_t size, std::uint8_t before) {
  FileScan scan;
  if (size == 0) return scan;
  ScanByte(bytes, before, scan);
  // From the second byte on, the byte before is in the stretch itself.
  std::size_t at = 1;
  Lanes lanes;
  lanes.percent_key = Bytes16{} | 0xFF;
  lanes.rare_key = lanes.percent_key;
  while (size - at >= sizeof(Bytes16)) {
    const std::size_t vectors = (size - at) / sizeof(Bytes16);
    const std::size_t tally = vectors < kTallyVectors ? vectors : kTallyVectors;
    lanes.lone = Bytes16{};
    lanes.line_feeds = Bytes16{};
    for (std::size_t v = 0; v < tally; ++v, at += sizeof(Bytes16)) ScanVector(bytes + at, lanes);
    const std::int64_t lone = SumLanes(lanes.lone);
    scan.lone_line_feeds += lone;
    scan.paired_line_feeds += SumLanes(lanes.line_feeds) - lone;
  }
  scan.percent = scan.percent || AnyZeroLane(lanes.percent_key);
  if (AnyZeroLane(lanes.rare_key)) {
    // Rare: which of the two it was is worth a second look.
    scan.zero = scan.zero || std::memchr(bytes, 0, size) != nullptr;
    scan.end_mark = scan.end_mark || std::memchr(bytes, kEnd, size) != nullptr;
  }
  for (; at < size; ++at) ScanByte(bytes + at, bytes[at - 1], scan);
  return scan;
}
