// durable_floor FILE: the durable work a journaled fill of FILE cannot do
// without, done plainly: FILE read whole, its bytes written to a new file
// beside it and synced with its folder, FILE rewritten in place in 1 MiB
// writes and synced, the new file removed and the folder synced. A
// journaled fill's time is taken to it.
//
// Exit status 0 when every step went through, 1 otherwise.
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWrite = std::size_t{1} << 20;

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t want = size < kWrite ? size : kWrite;
    const ssize_t put = write(fd, bytes, want);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string path = argv[1];
  const std::string copy = path + ".durable-floor";
  std::vector<char> folder_name(path.begin(), path.end());
  folder_name.push_back('\0');
  const int folder = open(dirname(folder_name.data()), O_RDONLY | O_DIRECTORY);
  const int fd = open(path.c_str(), O_RDWR);
  struct stat status {};
  if (folder < 0 || fd < 0 || fstat(fd, &status) != 0) return 1;
  const auto size = static_cast<std::size_t>(status.st_size);
  std::vector<std::uint8_t> bytes(size);
  if (!ReadAll(fd, bytes.data(), size)) return 1;
  const int journal = open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (journal < 0) return 1;
  const bool done = WriteAll(journal, bytes.data(), size) && fsync(journal) == 0 &&
                    fsync(folder) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
                    WriteAll(fd, bytes.data(), size) && fsync(fd) == 0 &&
                    unlink(copy.c_str()) == 0 && fsync(folder) == 0;
  close(journal);
  close(fd);
  close(folder);
  return done ? 0 : 1;
}
