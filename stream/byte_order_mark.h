// A UTF-16 file's first look, at the open: it must start with a byte order
// mark, which says the order of its units' bytes, and hold whole units.
// Checked on the file as found, before the open removes anything from it.
#pragma once

#include <cstdint>

#include "stream/open_file_record.h"

enum class ByteOrderCheck : std::uint8_t {
  Found,            // a mark, FF FE or FE FF, and an even length
  NoByteOrderMark,  // no mark (an empty file, a device or a pipe included)
  OddLength,        // a mark, and half a unit at the end
  Failed,           // a move or a read failed: the platform's last error says why
};

// Reads the mark of the disk file open in `file` and sets its unit size
// and byte order from it; the position ends at the start. Devices and pipes
// have no mark to read without taking it from the data.
ByteOrderCheck CheckByteOrderMark(OpenFile& file);

// Whether bytes read as bytes start with a UTF-16 byte order mark: a file
// that the default setting refuses for a zero byte may be UTF-16.
bool StartsWithByteOrderMark(const std::uint8_t* bytes, std::int64_t size);

// Whether the disk file open in `file`, read as bytes, is UTF-16 text: it
// starts with a byte order mark and holds a zero byte, which the read will
// refuse, advising FILLTEMPLATE_ENCODING=utf-16. Reads from the start until
// the first zero byte; the position is left where the reads end. False when
// a move or a read failed.
bool HoldsUtf16Text(OpenFile& file, bool& holds);
