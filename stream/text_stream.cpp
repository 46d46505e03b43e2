// The update-mode stream of text_stream.h over text mode and the open file.
#include "stream/text_stream.h"

#include <cstring>

namespace {

bool IsOpen(const TextStream* stream) { return stream != nullptr && stream->in_use; }

// Sets the error indicator, keeping the platform's code of the first failure.
void NoteTransferFailure(TextStream* stream) {
  if (!stream->error && stream->keep_codes)
    stream->error_code = stream->file.roles.files->LastError();
  stream->error = true;
}

bool HasFullBuffer(const TextStream* stream) {
  return stream->buffer != nullptr && !stream->unbuffered;
}

// The buffer is taken at the first transfer that needs one; when memory for
// it cannot be had, the two fallback bytes serve and every put goes out alone.
void TakeBuffer(TextStream* stream) {
  void* block = stream->file.roles.memory->Allocate(kStreamBufferSize, false);
  if (block != nullptr) {
    stream->buffer = static_cast<std::uint8_t*>(block);
    stream->buffer_size = kStreamBufferSize;
    stream->own_buffer = true;
  } else {
    stream->buffer = stream->fallback;
    stream->buffer_size = static_cast<std::int32_t>(sizeof stream->fallback);
    stream->unbuffered = true;
  }
  stream->next = stream->buffer;
}

// Hands pending output to the file and empties the buffer either way; unread
// input still in the buffer is dropped. False when the write fell short.
bool WriteOut(TextStream* stream) {
  bool ok = true;
  if (stream->writing && !stream->reading && HasFullBuffer(stream)) {
    const auto pending = static_cast<std::int32_t>(stream->next - stream->buffer);
    if (pending > 0) {
      const std::int32_t written =
          WriteText(stream->file, stream->buffer, static_cast<std::uint32_t>(pending));
      if (written == pending) {
        if (stream->update) stream->writing = false;
      } else {
        NoteTransferFailure(stream);
        ok = false;
      }
    }
  }
  stream->next = stream->buffer;
  stream->count = 0;
  return ok;
}

MoveMethod ToMoveMethod(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Current:
      return MoveMethod::Current;
    case SeekOrigin::End:
      return MoveMethod::End;
    case SeekOrigin::Begin:
      break;
  }
  return MoveMethod::Begin;
}

// The pending bytes of a write-direction buffer as they will reach the file.
std::int64_t PendingFileBytes(const TextStream* stream) {
  const std::uint8_t* at = stream->buffer;
  std::int64_t bytes = stream->next - stream->buffer;
  while (at != stream->next) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(stream->next - at));
    if (lf == nullptr) break;
    ++bytes;  // written as CR LF
    at = static_cast<const std::uint8_t*>(lf) + 1;
  }
  return bytes;
}

}  // namespace

TextStream* OpenTextStream(const StreamRoles& roles, const PathChar* path, std::uint8_t noted_byte,
                           TextStream& stream, OpenFailure* why) {
  stream = TextStream{};
  stream.read_notes.noted_byte = noted_byte;
  if (!OpenFileForFill(roles, path, stream.file, why)) return nullptr;
  stream.in_use = true;
  stream.update = true;
  stream.keep_codes = why != nullptr && why->keep_codes;
  return &stream;
}

bool FinishOpenTextStream(TextStream* stream, OpenFailure* why) {
  return IsOpen(stream) && CompleteOpen(stream->file, why);
}

std::int32_t MovePosition(TextStream* stream, std::int32_t offset, SeekOrigin origin) {
  if (!IsOpen(stream) || !stream->update) return -1;
  stream->at_eof = false;

  bool position_known = true;
  if (origin == SeekOrigin::Current) {
    const std::int32_t here = MeasurePosition(stream);
    position_known = here >= 0;
    offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                       static_cast<std::uint32_t>(here));
    origin = SeekOrigin::Begin;
  }

  WriteOut(stream);  // a failure has set the error indicator; the move goes on
  stream->reading = false;
  stream->writing = false;
  StartReadNotes(stream->read_notes);

  // Without a measured position there is nowhere sensible to move to.
  if (!position_known) return -1;
  std::uint32_t unused = 0;
  return MoveFilePointer(stream->file, offset, ToMoveMethod(origin), &unused) ? 0 : -1;
}

std::int32_t MeasurePosition(TextStream* stream) {
  if (!IsOpen(stream)) return -1;
  const std::int32_t count = stream->count < 0 ? 0 : stream->count;

  std::uint32_t raw = 0;
  if (!MoveFilePointer(stream->file, 0, MoveMethod::Current, &raw)) return -1;
  const auto position = static_cast<std::int32_t>(raw);
  if (position < 0) return -1;

  if (!HasFullBuffer(stream) || !stream->writing) return position - count;
  // Pending output counts where it will land once written.
  const std::int64_t ahead = position + PendingFileBytes(stream);
  return ahead > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(ahead);
}

std::int32_t Refill(TextStream* stream) {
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

  stream->count = ReadText(stream->file, stream->buffer,
                           static_cast<std::uint32_t>(stream->buffer_size), stream->read_notes);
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

// Hands over what the buffer holds, up to `left` bytes.
ReadStep TakeBuffered(TextStream* stream, std::uint8_t*& out, std::uint64_t& left) {
  if (stream->count < 0) {
    NoteTransferFailure(stream);
    return ReadStep::Stop;
  }
  const auto available = static_cast<std::uint64_t>(stream->count);
  const std::uint64_t take = left < available ? left : available;
  std::memcpy(out, stream->next, take);
  stream->next += take;
  stream->count -= static_cast<std::int32_t>(take);
  out += take;
  left -= take;
  return ReadStep::GoOn;
}

// Reads whole multiples of `chunk` straight into `out`, past the buffer, in
// one request of at most 2 GiB - 1 bytes.
ReadStep ReadChunksDirect(TextStream* stream, std::uint8_t*& out, std::uint64_t& left,
                          std::uint64_t chunk) {
  constexpr std::uint64_t kLargestRequest = 0x7FFFFFFF;
  const std::uint64_t ceiling = left > kLargestRequest ? kLargestRequest : left;
  const std::uint64_t request = ceiling - ceiling % chunk;
  const std::int32_t got =
      ReadText(stream->file, out, static_cast<std::uint32_t>(request), stream->read_notes);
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

// One byte through the buffer, which the read fills first.
ReadStep ReadThroughBuffer(TextStream* stream, std::uint8_t*& out, std::uint64_t& left) {
  const std::int32_t byte = Refill(stream);
  if (byte < 0) return ReadStep::Stop;
  *out++ = static_cast<std::uint8_t>(byte);
  --left;
  return ReadStep::GoOn;
}

}  // namespace

std::uint64_t ReadItems(void* destination, std::uint64_t item_size, std::uint64_t count,
                        TextStream* stream) {
  if (item_size == 0 || count == 0) return 0;
  if (destination == nullptr || !IsOpen(stream) || count > UINT64_MAX / item_size) return 0;
  if (stream->writing) {
    // Pending output is not input; reading it back would hand over garbage.
    NoteTransferFailure(stream);
    return 0;
  }

  auto* out = static_cast<std::uint8_t*>(destination);
  const std::uint64_t total = item_size * count;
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
  return left == 0 ? count : (total - left) / item_size;
}

std::int32_t PutByte(TextStream* stream, std::uint8_t byte) {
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
      written = WriteText(stream->file, stream->buffer, static_cast<std::uint32_t>(pending));
    }
    stream->buffer[0] = byte;
    if (written < pending) {
      NoteTransferFailure(stream);
      return -1;
    }
    return byte;
  }

  if (WriteText(stream->file, &byte, 1) != 1) {
    NoteTransferFailure(stream);
    return -1;
  }
  return byte;
}

namespace {

// Right after a put that started a block in the buffer, with the rest of
// that block and the byte that sends it all among the caller's bytes: the
// block lies whole in the caller's bytes, from the byte just put on.
bool CanWriteBlockInPlace(const TextStream* stream, std::int32_t done, std::int32_t size) {
  return done > 0 && stream->writing && HasFullBuffer(stream) &&
         stream->next == stream->buffer + 1 && size - done >= stream->buffer_size;
}

// Sends that block to the file from the caller's bytes instead of copying it
// into the buffer first: the same WriteText call with the same bytes, and the
// buffer left as the put of the byte after the block leaves it. Returns how
// many more bytes are accepted, or -1 after a failed write, like that put.
std::int32_t WriteBlockInPlace(TextStream* stream, const std::uint8_t* block) {
  const std::int32_t block_size = stream->buffer_size;
  const std::int32_t written =
      WriteText(stream->file, block, static_cast<std::uint32_t>(block_size));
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
void AskForBlock(const std::uint8_t* block, std::int32_t size) {
  constexpr std::int32_t kCacheLine = 64;
  for (std::int32_t at = 0; at < size; at += kCacheLine) __builtin_prefetch(block + at);
}

}  // namespace

std::int32_t PutBlock(TextStream* stream, const std::uint8_t* bytes, std::int32_t size) {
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
      std::memcpy(stream->next, bytes + done, static_cast<std::size_t>(take));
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

bool PutRepeatedByte(TextStream* stream, std::uint8_t byte, std::int32_t size) {
  if (size < 0) return false;
  std::int32_t done = 0;
  while (done < size) {
    if (stream->count > 0) {
      const std::int32_t room = stream->count;
      const std::int32_t take = size - done < room ? size - done : room;
      std::memset(stream->next, byte, static_cast<std::size_t>(take));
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

std::int32_t CloseTextStream(TextStream* stream) {
  if (!IsOpen(stream)) return -1;
  std::int32_t result = 0;
  if (!WriteOut(stream)) result = -1;
  if (stream->own_buffer) stream->file.roles.memory->Release(stream->buffer);
  if (!CloseOpenFile(stream->file)) result = -1;
  *stream = TextStream{};
  return result;
}

bool TransferFailed(const TextStream* stream) { return IsOpen(stream) && stream->error; }

std::uint32_t TransferErrorCode(const TextStream* stream) {
  return IsOpen(stream) ? stream->error_code : 0;
}

std::int64_t FileBytesWritten(const TextStream* stream) {
  if (!IsOpen(stream)) return 0;
  return stream->file.broke_off_at >= 0 ? stream->file.broke_off_at : stream->file.bytes_taken;
}

bool WriteCutShort(const TextStream* stream) {
  return IsOpen(stream) && stream->file.write_cut_short;
}

bool ReachedEndOfFile(const TextStream* stream) { return IsOpen(stream) && stream->at_eof; }

bool StoppedAtEndMark(const TextStream* stream) { return IsOpen(stream) && stream->file.end_mark; }

bool ReadFaulted(const TextStream* stream) { return IsOpen(stream) && stream->file.read_fault; }

std::int64_t LineFeedsRead(const TextStream* stream) {
  if (!IsOpen(stream)) return 0;
  std::int64_t line_feeds = stream->read_notes.line_feeds;
  // Bytes still waiting in the buffer were counted when they were read in.
  if (stream->reading && stream->count > 0) {
    const std::uint8_t* at = stream->next;
    const std::uint8_t* const end = stream->next + stream->count;
    while (at != end) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (lf == nullptr) break;
      --line_feeds;
      at = static_cast<const std::uint8_t*>(lf) + 1;
    }
  }
  return line_feeds;
}

bool ZeroByteRead(const TextStream* stream) {
  return IsOpen(stream) && stream->read_notes.zero_byte;
}

NotedSpan NotedBytesRead(const TextStream* stream) {
  if (!IsOpen(stream)) return {};
  const ReadNotes& notes = stream->read_notes;
  // Bytes still waiting in the buffer were stored but not handed over.
  const std::int64_t waiting = stream->reading && stream->count > 0 ? stream->count : 0;
  const std::int64_t handed = notes.bytes_stored - waiting;
  if (notes.noted_from >= handed || notes.noted_to == 0) return {};
  return {notes.noted_from, notes.noted_to < handed ? notes.noted_to : handed};
}

bool PutFileBytes(TextStream* stream, const std::uint8_t* bytes, std::int32_t size) {
  if (!IsOpen(stream) || size < 0) return false;
  if (size == 0) return true;
  if (WriteFileBytes(stream->file, bytes, static_cast<std::uint32_t>(size))) return true;
  NoteTransferFailure(stream);
  return false;
}

std::int32_t FlushTextStream(TextStream* stream) {
  if (!IsOpen(stream)) return -1;
  return WriteOut(stream) && !stream->error ? 0 : -1;
}
