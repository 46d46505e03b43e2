// write_floor FILE WRITE_SIZE: reads the whole of FILE into one block, set up
// as the fill sets up its template buffer (zero-filled, huge pages advised,
// placed where the copy place rule of platform/roles/io_tuning.h applies),
// and writes it back over itself from its first byte in writes of WRITE_SIZE
// bytes, translating nothing. With 1 MiB it is the physical floor of any
// rewrite in place through user space, which the fill's ratios are taken
// to; with 5120 the floor of the old stream's small writes.
//
// write_floor FILE --replay PLAN: the same, but the writes have the sizes
// listed in PLAN (32-bit little-endian numbers, read before FILE), as the
// fill of FILE makes them: the exact floor of that fill's own write pattern.
// bench/compare.py takes the plan from the fill's traced writes.
//
// Exit status 0 when every byte went back, 1 otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/posix_platform.h"

namespace {

bool ReadWhole(int fd, std::uint8_t* block, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, block + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteInPieces(int fd, const std::uint8_t* block, std::size_t size, std::size_t piece) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = size - done < piece ? size - done : piece;
    const ssize_t put = write(fd, block + done, want);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The writes of a plan, one after the other from the block's first byte.
bool WritePlan(int fd, const std::uint8_t* block, const std::vector<std::uint32_t>& plan) {
  for (const std::uint32_t want : plan) {
    const ssize_t put = write(fd, block, want);
    if (put != static_cast<ssize_t>(want)) return false;
    block += want;
  }
  return true;
}

bool ReadPlan(const char* path, std::vector<std::uint32_t>& plan) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat status {};
  bool ok = fstat(fd, &status) == 0 && status.st_size % 4 == 0;
  if (ok) {
    const auto size = static_cast<std::size_t>(status.st_size);
    std::vector<std::uint8_t> bytes(size);
    ok = ReadWhole(fd, bytes.data(), size);
    plan.resize(size / 4);
    for (std::size_t i = 0; ok && i < plan.size(); ++i) {
      const std::uint8_t* at = bytes.data() + 4 * i;
      plan[i] = static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
    }
  }
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> plan;
  long piece = 0;
  if (argc == 4 && std::strcmp(argv[2], "--replay") == 0) {
    if (!ReadPlan(argv[3], plan)) return 1;
  } else if (argc == 3) {
    piece = std::strtol(argv[2], nullptr, 10);
    if (piece <= 0) return 1;
  } else {
    return 1;
  }
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 1;
  struct stat status {};
  if (fstat(fd, &status) != 0) return 1;
  const auto size = static_cast<std::size_t>(status.st_size);
  // The fill asks for its template buffer with 1024 bytes to spare.
  // The plan writes the filled text, longer than the file where LFs become
  // CR LF: the block holds it whole, zeros past the file's bytes.
  std::size_t planned = 0;
  for (const std::uint32_t want : plan) planned += want;
  const std::size_t block_size = (planned > size ? planned : size) + 1024;
  // The block comes from the program's own memory role, as its template
  // buffer does: placed and advised the same.
  PosixPlatform os(0, nullptr);
  auto* block = static_cast<std::uint8_t*>(os.AllocatePlaced(block_size));
  if (block == nullptr) return 1;
  const bool ok = ReadWhole(fd, block, size) && lseek(fd, 0, SEEK_SET) == 0 &&
                  (plan.empty() ? WriteInPieces(fd, block, size, static_cast<std::size_t>(piece))
                                : WritePlan(fd, block, plan));
  os.Release(block);
  return close(fd) == 0 && ok ? 0 : 1;
}
