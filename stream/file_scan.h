// One look at a stretch of a file's bytes as they lie on disk, right after
// they were read: what a fill needs to know about them before it can write
// them back as they are.
#pragma once

#include <cstddef>
#include <cstdint>

// What a stretch holds. A lone LF is one whose byte before is not a CR: the
// text read keeps it as it is and the text write turns it into CR LF, so it
// is the one line end that does not come back as it was. Every other byte,
// a CR LF pair's LF, a lone CR and the CR of CR CR LF included, does.
struct FileScan {
  std::int64_t lone_line_feeds = 0;
  std::int64_t paired_line_feeds = 0;  // LFs that follow a CR
  bool percent = false;                // a `%`, where directives may begin
  bool end_mark = false;               // a 1A
  bool zero = false;                   // a zero byte
};

// Scans the `size` bytes at `bytes`; `before` is the byte just before them
// in the file (anything but a CR at its start).
FileScan ScanFileBytes(const std::uint8_t* bytes, std::size_t size, std::uint8_t before);
