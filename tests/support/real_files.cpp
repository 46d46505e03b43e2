// The helpers that write files, once for both platforms over NewFile.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "tests/support/real_files.h"

namespace {

// Writes `size` bytes from `bytes` with as many calls as it takes; the
// bytes written, fewer when the disk filled up.
std::int64_t WriteAll(NewFile& file, const char* bytes, std::int64_t size) {
  std::int64_t done = 0;
  while (done < size) {
    const std::int64_t n = file.Write(bytes + done, size - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(NativePath(path)), ignored);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  NewFile file(path);
  const auto size = static_cast<std::int64_t>(bytes.size());
  const bool written = WriteAll(file, bytes.data(), size) == size;
  if (!file.Close() || !written) throw std::runtime_error("cannot write " + path);
}

bool MakeFilledFile(const std::string& path, std::string_view head, char fill, std::int64_t size) {
  constexpr std::int64_t kBlock = std::int64_t{1} << 20;
  const std::string block(static_cast<std::size_t>(kBlock), fill);
  bool made = false;
  {
    NewFile file(path);
    const auto head_size = std::min(static_cast<std::int64_t>(head.size()), size);
    std::int64_t done = WriteAll(file, head.data(), head_size);
    // Whole blocks of the fill after the head, the last one cut to the size;
    // a short write means the disk is full.
    bool room = done == head_size;
    while (room && done < size) {
      const std::int64_t want = std::min(kBlock, size - done);
      const std::int64_t n = WriteAll(file, block.data(), want);
      done += n;
      room = n == want;
    }
    made = file.Close() && done == size;
  }
  if (!made) RemoveFile(path);
  return made;
}

std::int64_t FillUpDisk(const std::string& path) {
  static const char block[65536] = {};
  NewFile file(path);
  std::int64_t total = 0;
  // Smaller and smaller writes take up the last partial blocks too. A file
  // system that allocates late (ext4) holds back more than the data needs
  // until it is written out, so it is filled again after each flush until
  // nothing more fits.
  for (std::int64_t pass_total = 1; pass_total > 0;) {
    pass_total = 0;
    for (std::int64_t size = sizeof block; size > 0; size /= 2) {
      for (std::int64_t n = file.Write(block, size); n > 0; n = file.Write(block, size)) {
        pass_total += n;
      }
    }
    file.Flush();
    total += pass_total;
  }
  file.Close();
  return total;
}
