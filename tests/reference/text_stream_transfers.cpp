// The buffered reads and puts of text_stream.h, written once over the code
// unit and instantiated for both at the end: the item reads, the single-unit
// and block puts, the flush, and what the reads since the last move found.
// A fill reads and writes the whole file past them (text_read.h,
// output_writer.h); the stream's tests and fuzz targets use them.
#include <algorithm>
#include <cstring>

#include "tests/reference/stream_buffer.h"
#include "tests/reference/text_stream.h"

template <class Unit>
std::int32_t Refill(TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return -1;
  if (stream->writing) {
    NoteTransferFailure(stream);
    return -1;
  }
  stream->reading = true;
  if (stream->buffer == nullptr) {
    TakeBuffer(stream);
  } else {
    stream->next = stream->buffer;
  }

  stream->count =
      ReadText<Unit>(stream->file, stream->buffer, static_cast<std::uint32_t>(stream->buffer_size),
                     stream->read_notes);
  if (stream->count <= 0) {
    if (stream->count == 0) {
      stream->at_eof = true;
    } else {
      NoteTransferFailure(stream);
    }
    stream->count = 0;
    return -1;
  }
  --stream->count;
  return *stream->next++;
}

namespace {

// Whether an item read goes on after one of its steps.
enum class ReadStep : std::uint8_t { GoOn, Stop };

// Hands over what the buffer holds, up to `left` units.
template <class Unit>
ReadStep TakeBuffered(TextStreamOf<Unit>* stream, Unit*& out, std::uint64_t& left) {
  if (stream->count < 0) {
    NoteTransferFailure(stream);
    return ReadStep::Stop;
  }
  const auto available = static_cast<std::uint64_t>(stream->count);
  const std::uint64_t take = left < available ? left : available;
  std::memcpy(out, stream->next, take * sizeof(Unit));
  stream->next += take;
  stream->count -= static_cast<std::int32_t>(take);
  out += take;
  left -= take;
  return ReadStep::GoOn;
}

// Reads whole multiples of `chunk` units straight into `out`, past the
// buffer, in one request of at most 2 GiB - 1 bytes.
template <class Unit>
ReadStep ReadChunksDirect(TextStreamOf<Unit>* stream, Unit*& out, std::uint64_t& left,
                          std::uint64_t chunk) {
  constexpr std::uint64_t kLargestRequest = 0x7FFFFFFF / sizeof(Unit);
  const std::uint64_t ceiling = left > kLargestRequest ? kLargestRequest : left;
  const std::uint64_t request = ceiling - ceiling % chunk;
  const std::int32_t got =
      ReadText<Unit>(stream->file, out, static_cast<std::uint32_t>(request), stream->read_notes);
  if (got == 0) {
    stream->at_eof = true;
    return ReadStep::Stop;
  }
  if (got < 0) {
    NoteTransferFailure(stream);
    return ReadStep::Stop;
  }
  out += got;
  left -= static_cast<std::uint64_t>(got);
  return ReadStep::GoOn;
}

// One unit through the buffer, which the read fills first.
template <class Unit>
ReadStep ReadThroughBuffer(TextStreamOf<Unit>* stream, Unit*& out, std::uint64_t& left) {
  const std::int32_t byte = Refill(stream);
  if (byte < 0) return ReadStep::Stop;
  *out++ = static_cast<Unit>(byte);
  --left;
  return ReadStep::GoOn;
}

}  // namespace

template <class Unit>
std::uint64_t ReadItems(void* destination, std::uint64_t item_size, std::uint64_t count,
                        TextStreamOf<Unit>* stream) {
  if (item_size == 0 || count == 0) return 0;
  if (destination == nullptr || !IsOpen(stream) || count > UINT64_MAX / item_size) return 0;
  if (stream->writing) {
    // Pending output is not input; reading it back would hand over garbage.
    NoteTransferFailure(stream);
    return 0;
  }

  auto* out = static_cast<Unit*>(destination);
  // In units: an item is whole units.
  const std::uint64_t total = item_size * count / sizeof(Unit);
  std::uint64_t left = total;
  std::uint64_t chunk = stream->buffer != nullptr ? static_cast<std::uint64_t>(stream->buffer_size)
                                                  : static_cast<std::uint64_t>(kStreamBufferSize);
  ReadStep step = ReadStep::GoOn;
  while (left > 0 && step == ReadStep::GoOn) {
    if (stream->buffer != nullptr && stream->count != 0) {
      step = TakeBuffered(stream, out, left);
    } else if (left >= chunk) {
      step = ReadChunksDirect(stream, out, left, chunk);
    } else {
      step = ReadThroughBuffer(stream, out, left);
      chunk = static_cast<std::uint64_t>(stream->buffer_size);
    }
  }
  return left == 0 ? count : (total - left) * sizeof(Unit) / item_size;
}

template <class Unit>
std::int32_t PutByte(TextStreamOf<Unit>* stream, std::type_identity_t<Unit> byte) {
  if (stream == nullptr) return -1;
  if (--stream->count >= 0) {
    *stream->next++ = byte;
    return byte;
  }
  // A free record has count 0, so only this path needs to look.
  if (!stream->in_use) {
    stream->count = 0;
    return -1;
  }

  if (stream->reading) {
    stream->count = 0;
    if (!stream->at_eof) {
      NoteTransferFailure(stream);
      return -1;
    }
    stream->next = stream->buffer;
    stream->reading = false;
  }
  stream->writing = true;
  stream->at_eof = false;
  stream->count = 0;
  if (stream->buffer == nullptr) TakeBuffer(stream);

  if (HasFullBuffer(stream)) {
    const auto pending = static_cast<std::int32_t>(stream->next - stream->buffer);
    stream->next = stream->buffer + 1;
    stream->count = stream->buffer_size - 1;
    std::int32_t written = 0;
    if (pending > 0) {
      written = WriteText<Unit>(stream->file, stream->buffer, static_cast<std::uint32_t>(pending));
    }
    stream->buffer[0] = byte;
    if (written < pending) {
      NoteTransferFailure(stream);
      return -1;
    }
    return byte;
  }

  if (WriteText<Unit>(stream->file, &byte, 1) != 1) {
    NoteTransferFailure(stream);
    return -1;
  }
  return byte;
}

namespace {

// Right after a put that started a block in the buffer, with the rest of
// that block and the byte that sends it all among the caller's bytes: the
// block lies whole in the caller's bytes, from the byte just put on.
template <class Unit>
bool CanWriteBlockInPlace(const TextStreamOf<Unit>* stream, std::int32_t done, std::int32_t size) {
  return done > 0 && stream->writing && HasFullBuffer(stream) &&
         stream->next == stream->buffer + 1 && size - done >= stream->buffer_size;
}

// Sends that block to the file from the caller's bytes instead of copying it
// into the buffer first: the same WriteText call with the same bytes, and the
// buffer left as the put of the byte after the block leaves it. Returns how
// many more bytes are accepted, or -1 after a failed write, like that put.
template <class Unit>
std::int32_t WriteBlockInPlace(TextStreamOf<Unit>* stream, const Unit* block) {
  const std::int32_t block_size = stream->buffer_size;
  const std::int32_t written =
      WriteText<Unit>(stream->file, block, static_cast<std::uint32_t>(block_size));
  stream->buffer[0] = block[block_size];
  if (written < block_size) {
    NoteTransferFailure(stream);
    return -1;
  }
  return block_size;
}

// Asks the processor to bring the block after the one about to be written
// into its cache. The write of a block stages it and hands it to the file,
// a system call that the processor's own look-ahead does not see past; the
// next block then waits on memory unless it was asked for before the call.
template <class Unit>
void AskForBlock(const Unit* block, std::int32_t size) {
  constexpr std::int32_t kCacheLine = 64 / sizeof(Unit);
  for (std::int32_t at = 0; at < size; at += kCacheLine) __builtin_prefetch(block + at);
}

}  // namespace

template <class Unit>
std::int32_t PutBlock(TextStreamOf<Unit>* stream, const std::type_identity_t<Unit>* bytes,
                      std::int32_t size) {
  if (stream == nullptr || bytes == nullptr || size <= 0) return 0;
  std::int32_t done = 0;
  while (done < size) {
    if (CanWriteBlockInPlace(stream, done, size)) {
      if (size - done >= 2 * stream->buffer_size) {
        AskForBlock(bytes + done - 1 + stream->buffer_size, stream->buffer_size);
      }
      const std::int32_t sent = WriteBlockInPlace(stream, bytes + done - 1);
      if (sent < 0) return done + stream->buffer_size - 1;  // all but the byte whose put failed
      done += sent;
    } else if (stream->count > 0) {
      const std::int32_t room = stream->count;
      const std::int32_t take = size - done < room ? size - done : room;
      std::memcpy(stream->next, bytes + done, static_cast<std::size_t>(take) * sizeof(Unit));
      stream->next += take;
      stream->count -= take;
      done += take;
    } else {
      // This byte finds the buffer full (or not yet set up): the full path.
      if (PutByte(stream, bytes[done]) < 0) return done;
      ++done;
    }
  }
  return done;
}

template <class Unit>
bool PutRepeatedByte(TextStreamOf<Unit>* stream, std::type_identity_t<Unit> byte,
                     std::int32_t size) {
  if (size < 0) return false;
  std::int32_t done = 0;
  while (done < size) {
    if (stream->count > 0) {
      const std::int32_t room = stream->count;
      const std::int32_t take = size - done < room ? size - done : room;
      std::fill_n(stream->next, take, byte);
      stream->next += take;
      stream->count -= take;
      done += take;
    } else {
      if (PutByte(stream, byte) < 0) return false;
      ++done;
    }
  }
  return true;
}

template <class Unit>
bool TransferFailed(const TextStreamOf<Unit>* stream) {
  return IsOpen(stream) && stream->error;
}

template <class Unit>
bool StoppedAtEndMark(const TextStreamOf<Unit>* stream) {
  return IsOpen(stream) && stream->file.end_mark;
}

template <class Unit>
std::int64_t LineFeedsRead(const TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return 0;
  std::int64_t line_feeds = stream->read_notes.line_feeds;
  // Bytes still waiting in the buffer were counted when they were read in.
  if (stream->reading && stream->count > 0) {
    const Unit* at = stream->next;
    const Unit* const end = stream->next + stream->count;
    while (at != end) {
      const Unit* lf = FindLineFeed(at, end);
      if (lf == nullptr) break;
      --line_feeds;
      at = lf + 1;
    }
  }
  return line_feeds;
}

template <class Unit>
bool ZeroByteRead(const TextStreamOf<Unit>* stream) {
  return IsOpen(stream) && stream->read_notes.zero_byte;
}

template <class Unit>
NotedSpan NotedBytesRead(const TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return {};
  const ReadNotes& notes = stream->read_notes;
  // Bytes still waiting in the buffer were stored but not handed over.
  const std::int64_t waiting = stream->reading && stream->count > 0 ? stream->count : 0;
  const std::int64_t handed = notes.bytes_stored - waiting;
  if (notes.noted_from >= handed || notes.noted_to == 0) return {};
  return {notes.noted_from, notes.noted_to < handed ? notes.noted_to : handed};
}

// The two streams: of bytes, and of a UTF-16 file's units.
#define FT_TEXT_STREAM_TRANSFERS_OF(Unit)                                                     \
  template std::uint64_t ReadItems(void*, std::uint64_t, std::uint64_t, TextStreamOf<Unit>*); \
  template std::int32_t Refill(TextStreamOf<Unit>*);                                          \
  template std::int32_t PutByte(TextStreamOf<Unit>*, Unit);                                   \
  template std::int32_t PutBlock(TextStreamOf<Unit>*, const Unit*, std::int32_t);             \
  template bool PutRepeatedByte(TextStreamOf<Unit>*, Unit, std::int32_t);                     \
  template bool TransferFailed(const TextStreamOf<Unit>*);                                    \
  template bool StoppedAtEndMark(const TextStreamOf<Unit>*);                                  \
  template std::int64_t LineFeedsRead(const TextStreamOf<Unit>*);                             \
  template bool ZeroByteRead(const TextStreamOf<Unit>*);                                      \
  template NotedSpan NotedBytesRead(const TextStreamOf<Unit>*);
FT_TEXT_STREAM_TRANSFERS_OF(std::uint8_t)
FT_TEXT_STREAM_TRANSFERS_OF(char16_t)
#undef FT_TEXT_STREAM_TRANSFERS_OF
