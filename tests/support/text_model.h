// A deliberately plain model of what text mode does to a file's units,
// written without the stream's code so that its tests and the fuzz targets
// can check it. The one model of the rule: every test that needs it uses it.
// A text is a std::string of bytes or, for a UTF-16 file, a std::u16string
// of its units in the machine's byte order (utf16_model.h turns the file's
// bytes into them and back).
#pragma once

#include <string>

inline constexpr char kModelCarriageReturn = '\r';
inline constexpr char kModelLineFeed = '\n';
inline constexpr char kModelEndMark = '\x1a';

// Whether a file read as bytes is UTF-16 text: a byte order mark at its
// start, and a zero byte.
template <class Text>
bool ModelHoldsUtf16Text(const Text& content) {
  if constexpr (sizeof(typename Text::value_type) != 1) {
    return false;
  } else {
    const bool marked = content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                                                (content[0] == '\xFE' && content[1] == '\xFF'));
    return marked && content.find('\0') != Text::npos;
  }
}

// The file as the open leaves it: one 1A at the very end is removed, but
// from a file read as bytes that is UTF-16 text, which the read refuses.
template <class Text>
Text ModelAfterOpen(const Text& content) {
  if (!content.empty() && content.back() == kModelEndMark && !ModelHoldsUtf16Text(content)) {
    return content.substr(0, content.size() - 1);
  }
  return content;
}

// What reading the whole file delivers: everything before the first 1A,
// each CR LF pair (scanning from the left) as one LF. A device delivers the
// 1A that ends its data too.
template <class Text>
Text ModelRead(const Text& file, bool device = false) {
  const std::size_t mark = file.find(kModelEndMark);
  const Text data = file.substr(0, mark);
  Text delivered;
  delivered.reserve(data.size() + 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == kModelCarriageReturn && i + 1 < data.size() && data[i + 1] == kModelLineFeed) {
      ++i;
    }
    delivered.push_back(data[i]);
  }
  if (device && mark != Text::npos) delivered.push_back(kModelEndMark);
  return delivered;
}

// What one read request of `block` stores before text mode looks past a
// final CR, and where it stops: the read of the bytes before the first 1A,
// or before a CR that is the block's last byte (whose partner, if any, is
// still to be read).
template <class Text>
struct ModelCompactedOf {
  Text stored;
  std::size_t stop = 0;
};
using ModelCompacted = ModelCompactedOf<std::string>;
template <class Text>
ModelCompactedOf<Text> ModelCompaction(const Text& block) {
  std::size_t stop = block.find(kModelEndMark);
  if (stop == Text::npos) {
    stop = !block.empty() && block.back() == kModelCarriageReturn ? block.size() - 1 : block.size();
  }
  return {ModelRead(block.substr(0, stop)), stop};
}

// What writing `data` puts into the file: each LF as CR LF.
template <class Text>
Text ModelWrite(const Text& data) {
  Text written;
  written.reserve(data.size() * 2);
  std::size_t at = 0;
  for (std::size_t lf = data.find(kModelLineFeed); lf != Text::npos;
       lf = data.find(kModelLineFeed, at)) {
    written.append(data, at, lf - at);
    written.push_back(kModelCarriageReturn);
    written.push_back(kModelLineFeed);
    at = lf + 1;
  }
  written.append(data, at, Text::npos);
  return written;
}

// What the look at units as they lie finds in `text`, the unit before it
// being `before`: the lone LFs and those after a CR, and whether a noted
// unit, a 1A or a zero unit is among them.
struct ModelScanned {
  long long lone_line_feeds = 0;
  long long paired_line_feeds = 0;
  bool noted = false;
  bool end_mark = false;
  bool zero_byte = false;
};

template <class Text>
ModelScanned ModelScan(const Text& text, typename Text::value_type before,
                       typename Text::value_type noted) {
  ModelScanned scanned;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto previous = i == 0 ? before : text[i - 1];
    if (text[i] == kModelLineFeed) {
      ++(previous == kModelCarriageReturn ? scanned.paired_line_feeds : scanned.lone_line_feeds);
    }
    scanned.noted = scanned.noted || text[i] == noted;
    scanned.end_mark = scanned.end_mark || text[i] == kModelEndMark;
    scanned.zero_byte = scanned.zero_byte || text[i] == 0;
  }
  return scanned;
}
