// The stream's buffer and the steps on it that text_stream.cpp (the open,
// the moves, the close) and text_stream_transfers.cpp (the buffered reads
// and puts) share: internal to the stream's two files, each of which
// compiles its own copy.
#pragma once

#include <cstdint>
#include <iterator>

#include "text/find_unit.h"
#include "tests/reference/text_stream.h"

namespace {

template <class Unit>
bool IsOpen(const TextStreamOf<Unit>* stream) {
  return stream != nullptr && stream->in_use;
}

// The first LF among the units from `from` up to `to`, or null.
template <class Unit>
const Unit* FindLineFeed(const Unit* from, const Unit* to) {
  return FindUnit(from, to, Unit{'\n'});
}

// Sets the error indicator, keeping the platform's code of the first failure.
template <class Unit>
void NoteTransferFailure(TextStreamOf<Unit>* stream) {
  if (!stream->error && stream->keep_codes)
    stream->error_code = stream->file.roles.files->LastError();
  stream->error = true;
}

template <class Unit>
bool HasFullBuffer(const TextStreamOf<Unit>* stream) {
  return stream->buffer != nullptr && !stream->unbuffered;
}

// The buffer is taken at the first transfer that needs one; when memory for
// it cannot be had, the two fallback bytes serve and every put goes out alone.
template <class Unit>
void TakeBuffer(TextStreamOf<Unit>* stream) {
  void* block = stream->file.roles.memory->Allocate(kStreamBufferSize * sizeof(Unit), false);
  if (block != nullptr) {
    stream->buffer = static_cast<Unit*>(block);
    stream->buffer_size = kStreamBufferSize;
    stream->own_buffer = true;
  } else {
    stream->buffer = stream->fallback;
    stream->buffer_size = static_cast<std::int32_t>(std::size(stream->fallback));
    stream->unbuffered = true;
  }
  stream->next = stream->buffer;
}

// Hands pending output to the file and empties the buffer either way; unread
// input still in the buffer is dropped. False when the write fell short.
template <class Unit>
bool WriteOut(TextStreamOf<Unit>* stream) {
  bool ok = true;
  if (stream->writing && !stream->reading && HasFullBuffer(stream)) {
    const auto pending = static_cast<std::int32_t>(stream->next - stream->buffer);
    if (pending > 0) {
      const std::int32_t written =
          WriteText<Unit>(stream->file, stream->buffer, static_cast<std::uint32_t>(pending));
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

}  // namespace
