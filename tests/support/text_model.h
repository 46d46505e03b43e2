// A deliberately plain model of what text mode does to a file's bytes,
// written without the stream's code so that its tests and the fuzz targets
// can check it. The one model of the rule: every test that needs it uses it.
#pragma once

#include <string>

inline constexpr char kModelCarriageReturn = '\r';
inline constexpr char kModelLineFeed = '\n';
inline constexpr char kModelEndMark = '\x1a';

// The file as the open leaves it: one 1A at the very end is removed.
inline std::string ModelAfterOpen(const std::string& content) {
  if (!content.empty() && content.back() == kModelEndMark) {
    return content.substr(0, content.size() - 1);
  }
  return content;
}

// What reading the whole file delivers: everything before the first 1A,
// each CR LF pair (scanning from the left) as one LF. A device delivers the
// 1A that ends its data too.
inline std::string ModelRead(const std::string& file, bool device = false) {
  const std::size_t mark = file.find(kModelEndMark);
  const std::string data = file.substr(0, mark);
  std::string delivered;
  delivered.reserve(data.size() + 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == kModelCarriageReturn && i + 1 < data.size() && data[i + 1] == kModelLineFeed) {
      ++i;
    }
    delivered.push_back(data[i]);
  }
  if (device && mark != std::string::npos) delivered.push_back(kModelEndMark);
  return delivered;
}

// What one read request of `block` stores before text mode looks past a
// final CR, and where it stops: the read of the bytes before the first 1A,
// or before a CR that is the block's last byte (whose partner, if any, is
// still to be read).
struct ModelCompacted {
  std::string stored;
  std::size_t stop = 0;
};
inline ModelCompacted ModelCompaction(const std::string& block) {
  std::size_t stop = block.find(kModelEndMark);
  if (stop == std::string::npos) {
    stop = !block.empty() && block.back() == kModelCarriageReturn ? block.size() - 1 : block.size();
  }
  return {ModelRead(block.substr(0, stop)), stop};
}

// What writing `data` puts into the file: each LF as CR LF.
inline std::string ModelWrite(const std::string& data) {
  std::string written;
  written.reserve(data.size() * 2);
  std::size_t at = 0;
  for (std::size_t lf = data.find(kModelLineFeed); lf != std::string::npos;
       lf = data.find(kModelLineFeed, at)) {
    written.append(data, at, lf - at);
    written.push_back(kModelCarriageReturn);
    written.push_back(kModelLineFeed);
    at = lf + 1;
  }
  written.append(data, at, std::string::npos);
  return written;
}
