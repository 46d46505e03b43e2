// The reference update-mode stream of text_stream.h over its text mode and
// the fill's open file, written once over the code unit, instantiated for
// bytes and for 16-bit units at the end: its open, moves, measures and
// close. The buffered reads and puts are in text_stream_transfers.cpp.
#include "tests/reference/text_stream.h"

#include "tests/reference/stream_buffer.h"

namespace {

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
template <class Unit>
std::int64_t PendingFileBytes(const TextStreamOf<Unit>* stream) {
  const Unit* at = stream->buffer;
  std::int64_t units = stream->next - stream->buffer;
  while (at != stream->next) {
    const Unit* lf = FindLineFeed(at, stream->next);
    if (lf == nullptr) break;
    ++units;  // written as CR LF
    at = lf + 1;
  }
  return units * static_cast<std::int64_t>(sizeof(Unit));
}

// The open's steps from the lock on (open_file.h), which the stream takes
// in one call: true when the file is ready; otherwise `why` says whether
// the lock is still busy or the open failed.
bool CompleteOpen(OpenFile& file, OpenFailure* why) {
  if (!file.is_open) return false;
  if (file.ready) return true;
  return TakeFillLock(file, why) && CheckFileUnits(file, why) && RemoveFinalCtrlZ(file, why);
}

}  // namespace

template <class Unit>
TextStreamOf<Unit>* OpenTextStream(const StreamRoles& roles, const PathChar* path,
                                   std::uint8_t noted_byte, TextStreamOf<Unit>& stream,
                                   OpenFailure* why) {
  stream = TextStreamOf<Unit>{};
  stream.read_notes.noted_byte = noted_byte;
  OpenFailure unasked;
  if (why == nullptr) why = &unasked;
  if (!OpenForFill(roles, path, stream.file, why, sizeof(Unit))) return nullptr;
  if (!CompleteOpen(stream.file, why) && why->error != OpenError::FillLockBusy) {
    // A failure after the lock: the handle goes, and the lock with it.
    CloseOpenFile(stream.file);
    stream.file = OpenFile{};
    return nullptr;
  }
  stream.in_use = true;
  stream.update = true;
  stream.keep_codes = why != nullptr && why->keep_codes;
  return &stream;
}

template <class Unit>
bool FinishOpenTextStream(TextStreamOf<Unit>* stream, OpenFailure* why) {
  return IsOpen(stream) && CompleteOpen(stream->file, why);
}

template <class Unit>
std::int32_t MovePosition(TextStreamOf<Unit>* stream, std::int32_t offset, SeekOrigin origin) {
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

template <class Unit>
std::int32_t MeasurePosition(TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return -1;
  // Units still unread in the buffer, in the file's bytes.
  const std::int32_t count =
      stream->count < 0 ? 0 : stream->count * static_cast<std::int32_t>(sizeof(Unit));

  std::uint32_t raw = 0;
  if (!MoveFilePointer(stream->file, 0, MoveMethod::Current, &raw)) return -1;
  const auto position = static_cast<std::int32_t>(raw);
  if (position < 0) return -1;

  if (!HasFullBuffer(stream) || !stream->writing) return position - count;
  // Pending output counts where it will land once written.
  const std::int64_t ahead = position + PendingFileBytes(stream);
  return ahead > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(ahead);
}

template <class Unit>
std::int32_t CloseTextStream(TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return -1;
  std::int32_t result = 0;
  if (!WriteOut(stream)) result = -1;
  if (stream->own_buffer) stream->file.roles.memory->Release(stream->buffer);
  if (!CloseOpenFile(stream->file)) result = -1;
  *stream = TextStreamOf<Unit>{};
  return result;
}

template <class Unit>
std::uint32_t TransferErrorCode(const TextStreamOf<Unit>* stream) {
  return IsOpen(stream) ? stream->error_code : 0;
}

template <class Unit>
std::int64_t FileBytesWritten(const TextStreamOf<Unit>* stream) {
  if (!IsOpen(stream)) return 0;
  return stream->file.broke_off_at >= 0 ? stream->file.broke_off_at : stream->file.bytes_taken;
}

template <class Unit>
bool WriteCutShort(const TextStreamOf<Unit>* stream) {
  return IsOpen(stream) && stream->file.write_cut_short;
}

// The two streams: of bytes, and of a UTF-16 file's units.
#define FT_TEXT_STREAM_OF(Unit)                                                                  \
  template TextStreamOf<Unit>* OpenTextStream(const StreamRoles&, const PathChar*, std::uint8_t, \
                                              TextStreamOf<Unit>&, OpenFailure*);                \
  template bool FinishOpenTextStream(TextStreamOf<Unit>*, OpenFailure*);                         \
  template std::int32_t MovePosition(TextStreamOf<Unit>*, std::int32_t, SeekOrigin);             \
  template std::int32_t MeasurePosition(TextStreamOf<Unit>*);                                    \
  template std::int32_t CloseTextStream(TextStreamOf<Unit>*);                                    \
  template std::uint32_t TransferErrorCode(const TextStreamOf<Unit>*);                           \
  template std::int64_t FileBytesWritten(const TextStreamOf<Unit>*);                             \
  template bool WriteCutShort(const TextStreamOf<Unit>*);
FT_TEXT_STREAM_OF(std::uint8_t)
FT_TEXT_STREAM_OF(char16_t)
#undef FT_TEXT_STREAM_OF
