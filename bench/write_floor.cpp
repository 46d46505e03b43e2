// write_floor FILE WRITE_SIZE: reads the whole of FILE into one block, set up
// as the fill sets up its template buffer (zero-filled, huge pages advised),
// and writes it back over itself from its first byte in writes of WRITE_SIZE
// bytes, translating nothing. With 5120 it is the floor of the fill's fixed
// write pattern; with 1 MiB the floor of any rewrite in place through user
// space. Exit status 0 when every byte went back, 1 otherwise.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

void AdviseHugePages(void* block, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  const std::uintptr_t last = (start + size) / kHugePageSize * kHugePageSize;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const long piece = std::strtol(argv[2], nullptr, 10);
  if (piece <= 0) return 1;
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 1;
  struct stat status {};
  if (fstat(fd, &status) != 0) return 1;
  const auto size = static_cast<std::size_t>(status.st_size);
  // The fill asks for its template buffer with 1024 bytes to spare.
  auto* block = static_cast<std::uint8_t*>(std::calloc(size + 1024, 1));
  if (block == nullptr) return 1;
  AdviseHugePages(block, size + 1024);
  const bool ok = ReadWhole(fd, block, size) && lseek(fd, 0, SEEK_SET) == 0 &&
                  WriteInPieces(fd, block, size, static_cast<std::size_t>(piece));
  std::free(block);
  return close(fd) == 0 && ok ? 0 : 1;
}
