// The reference TextStream, the model of the text stream's rules that the
// tests hold the fill to (the fill itself reads and writes the file whole,
// stream/fill_file.h): a file opened for update in text mode, with a
// lazily taken buffer of 4096 units, moves and measures in signed 32-bit
// byte offsets, item reads, single-unit and block puts, and a close that
// writes out what is buffered. Text mode (CR LF <-> LF, the 1A end mark)
// lives in text_mode.h beneath it. The code unit is a byte (TextStream) or
// a UTF-16 file's 16-bit unit (TextStreamOf<char16_t>): one stream, written
// once over the unit, whose unit's byte order text mode handles at the file.
#pragma once

#include <cstdint>
#include <type_traits>

#include "stream/open_file.h"
#include "tests/reference/text_mode.h"

enum class SeekOrigin : std::uint8_t { Begin, Current, End };

inline constexpr std::int32_t kStreamBufferSize = 4096;

// The stream record, which the caller owns: it owns its buffer and, while
// open, the file.
template <class Unit>
struct TextStreamOf {
  Unit* buffer = nullptr;        // buffer start; null until the first buffered transfer
  Unit* next = nullptr;          // next unit to take (reading) or store (writing)
  std::int32_t count = 0;        // reading: units unread; writing: room left
  std::int32_t buffer_size = 0;  // 4096, or 2 for the fallback area
  bool in_use = false;
  bool update = false;
  bool reading = false;
  bool writing = false;
  bool at_eof = false;
  bool error = false;
  bool own_buffer = false;
  bool unbuffered = false;
  std::uint32_t error_code = 0;  // the platform's code for the first failed transfer
  bool keep_codes = false;       // read that code (a platform call) when it fails
  OpenFile file;
  ReadNotes read_notes;  // of the reads since the last move (or the open)
  Unit fallback[2] = {};
};
using TextStream = TextStreamOf<std::uint8_t>;

// Opens an existing file with mode "r+" and sharing deny none into
// `stream`, the caller's record, which must not hold an open file; its reads
// note where the bytes equal to `noted_byte` lie (any byte but CR, LF and
// 1A; see NotedBytesRead). Returns
// the stream, or null on failure with `why` (if given) saying which. A disk
// file is locked against other fills from here to the close; other programs
// are not locked out. When another fill holds the file, the open tries the
// lock once and returns the stream open but not ready, with why->error
// FillLockBusy: the caller decides how long to wait, calling
// FinishOpenTextStream after each pause, or closes it.
// A stream of 16-bit units opens the file as UTF-16 (see OpenForFill).
template <class Unit>
TextStreamOf<Unit>* OpenTextStream(const StreamRoles& roles, const PathChar* path,
                                   std::uint8_t noted_byte, TextStreamOf<Unit>& stream,
                                   OpenFailure* why = nullptr);
// Tries the lock again and, once it is held, completes the open (the final
// 1A's removal). True when the stream is ready; otherwise `why` says whether
// the lock is still busy or the open failed (then close the stream).
template <class Unit>
bool FinishOpenTextStream(TextStreamOf<Unit>* stream, OpenFailure* why);

// 0, or -1 when the platform refused the move.
template <class Unit>
std::int32_t MovePosition(TextStreamOf<Unit>* stream, std::int32_t offset, SeekOrigin origin);
// The position, or -1.
template <class Unit>
std::int32_t MeasurePosition(TextStreamOf<Unit>* stream);

// Items of whole units.
template <class Unit>
std::uint64_t ReadItems(void* destination, std::uint64_t item_size, std::uint64_t count,
                        TextStreamOf<Unit>* stream);
// The next unit as 0..255 (0..65535), or -1.
template <class Unit>
std::int32_t Refill(TextStreamOf<Unit>* stream);

// The unit as 0..255 (0..65535), or -1.
template <class Unit>
std::int32_t PutByte(TextStreamOf<Unit>* stream, std::type_identity_t<Unit> byte);
// Puts `size` bytes exactly as that many PutByte calls would, handing the
// file the same blocks, but moving runs with block copies. Returns the
// number of bytes accepted: `size`, or fewer after a failed put.
template <class Unit>
std::int32_t PutBlock(TextStreamOf<Unit>* stream, const std::type_identity_t<Unit>* bytes,
                      std::int32_t size);
// Puts `byte` `size` times, exactly as that many PutByte calls would, filling
// the buffer with block stores. False after a failed put or for a negative size.
template <class Unit>
bool PutRepeatedByte(TextStreamOf<Unit>* stream, std::type_identity_t<Unit> byte,
                     std::int32_t size);

// 0, or -1 when the write-out or the platform close failed.
template <class Unit>
std::int32_t CloseTextStream(TextStreamOf<Unit>* stream);

// True when a transfer failed since the open: the error indicator, which
// stays set until the close.
template <class Unit>
bool TransferFailed(const TextStreamOf<Unit>* stream);
// The platform's code for the first failed transfer (0 when it gave none,
// as for a write that wrote nothing without an error).
template <class Unit>
std::uint32_t TransferErrorCode(const TextStreamOf<Unit>* stream);
// The bytes the file took from writes since the open, as they lie in the
// file (each LF as CR LF); after a write that failed or fell short, those
// it took before that one stopped: where the output breaks off in the file
// when the writing began at its first byte.
template <class Unit>
std::int64_t FileBytesWritten(const TextStreamOf<Unit>* stream);
// True when the first write that stopped short did so without an error
// from the system (a file-size limit may do that).
template <class Unit>
bool WriteCutShort(const TextStreamOf<Unit>* stream);

// True when the last read stopped at a 1A end mark rather than at the end of
// the file (valid until the next position move or measure, which clear it).
template <class Unit>
bool StoppedAtEndMark(const TextStreamOf<Unit>* stream);

// The LFs among the bytes that reads have handed over since the last
// MovePosition (or the open), so that a caller holding what it read knows
// its line count without looking at every byte again.
template <class Unit>
std::int64_t LineFeedsRead(const TextStreamOf<Unit>* stream);
// Whether a zero byte was among the bytes read in since then: those handed
// over, and any still waiting in the buffer.
template <class Unit>
bool ZeroByteRead(const TextStreamOf<Unit>* stream);

// Where the noted bytes (the open's `noted_byte`) lie among the bytes that
// reads have handed over since the last move, as offsets from the first of
// them: none below `from` nor at `to` or beyond, and {0, 0} when there were
// none. Noted as the line ends are translated, it may reach up to 64 bytes
// past the noted bytes on either side (and, when a noted byte is still
// waiting in the buffer, up to the end of the bytes handed over), so that a
// caller holding what it read can look for that byte there alone.
struct NotedSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
};
template <class Unit>
NotedSpan NotedBytesRead(const TextStreamOf<Unit>* stream);
