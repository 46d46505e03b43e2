// The file a fill works on, as one record, and the steps a fill takes on it
// in order, each a call of its own so that other work can sit between any
// two of them:
//   OpenFillFile         the file, its kind, and one try of the lock between
//                        fills;
//   RetryFillLock        the lock tried again, while another fill holds the
//                        file (the caller paces the wait);
//   CheckFileByteOrder   a UTF-16 file's byte order mark and length;
//   RemoveFinalEndMark   a final Ctrl-Z, the text-mode end-of-file mark;
//   MeasureFile          the length, from the end;
//   ReadWholeFile        the whole file read and scanned (text_read.h);
//   RewindFile           back to the first byte, where the output goes;
//   FileHasRoom,
//   ReserveFile          the room check and the claim (open_file.h);
//   OutputWriterOf       the output in large writes (output_writer.h), over
//                        PutFileBytes, PutFileRuns (and FlushFileBytes); a
//                        journaled fill's dry run writes it to an OutputProbe;
//   CutFile              a shorter output's end set (open_file.h);
//   CloseFillFile        the lock given up, then the handle;
// and what the writes left: WriteErrorCode, FileBytesWritten, WriteCutShort.
// Each step that can stop the fill says why in an OpenFailure or its own
// result. Written once over the code unit: a byte, or a UTF-16 file's
// 16-bit unit.
#pragma once

#include <cstdint>

#include "stream/journal/journal_format.h"
#include "stream/journal/output_probe.h"
#include "stream/open_file.h"

template <class Unit>
struct FillFileOf {
  OpenFile file;
  bool in_use = false;
  // Whether the platform's codes are wanted: reading one is a platform call
  // of its own, made only for a caller that will report it.
  bool keep_codes = false;
  bool write_failed = false;
  std::uint32_t error_code = 0;  // the platform's code for the first failed write
  // A journaled fill's dry run: the output goes to the probe, not the file.
  OutputProbe* probe = nullptr;
  // A journaled fill's writes end on the journal's block boundaries (but
  // the last): a fill stopped between two writes then leaves each block
  // whole, the output's or the original's, as recovery checks them. The
  // bytes of a block begun wait in `carry`.
  bool whole_blocks = false;
  std::int32_t carried = 0;
  std::uint8_t carry[kJournalBlock];
};
using FillFile = FillFileOf<std::uint8_t>;

// Opens the existing file at `path` into `record`, which must not hold an
// open file, for reading and writing with sharing deny none, sorts out its
// kind and tries the lock between fills once. Returns the record, or null
// with `why` saying why. When another fill holds the file the record is
// returned open, with why->error FillLockBusy: the caller decides how long
// to wait, calling RetryFillLock after each pause, or closes it.
template <class Unit>
FillFileOf<Unit>* OpenFillFile(const StreamRoles& roles, const PathChar* path,
                               FillFileOf<Unit>& record, OpenFailure* why);
// Tries the lock again: true once it is held.
template <class Unit>
bool RetryFillLock(FillFileOf<Unit>* file, OpenFailure* why);
// A UTF-16 file's mark and length, before anything is removed from it.
template <class Unit>
bool CheckFileByteOrder(FillFileOf<Unit>* file, OpenFailure* why);
// One final 1A (a unit of a UTF-16 file) removed, in one cut.
template <class Unit>
bool RemoveFinalEndMark(FillFileOf<Unit>* file, OpenFailure* why);

// Moves to the end and gives the position there: the length in bytes, or
// -1 when the move was refused or the position is 2 GiB or more (or a
// device or pipe cannot say where it is).
template <class Unit>
std::int32_t MeasureFile(FillFileOf<Unit>* file);
// Moves to the first byte; false when the platform refused the move.
template <class Unit>
bool RewindFile(FillFileOf<Unit>* file);

// Writes `size` bytes at the position, as they are to lie in the file. True
// when the file took them all; a write that failed or fell short is kept in
// the record (WriteErrorCode, FileBytesWritten, WriteCutShort).
template <class Unit>
bool PutFileBytes(FillFileOf<Unit>* file, const std::uint8_t* bytes, std::int32_t size);

// Writes out the bytes of a block begun that whole-block writes hold back.
template <class Unit>
bool FlushFileBytes(FillFileOf<Unit>* file);

// Writes the `count` runs of `size` bytes in all (1 to kMaxGatheredRuns
// runs) at the position in one gathered write, as PutFileBytes writes their
// bytes in a row and with the same record of a write that failed or fell
// short.
template <class Unit>
bool PutFileRuns(FillFileOf<Unit>* file, const ByteRun* runs, std::uint32_t count,
                 std::int32_t size);

// Gives up the lock and the handle: 0, or -1 when the platform close failed.
template <class Unit>
std::int32_t CloseFillFile(FillFileOf<Unit>* file);

// The platform's code for the first failed write (0 when it gave none, as
// for a write that wrote nothing without an error, or when codes are not
// kept).
template <class Unit>
std::uint32_t WriteErrorCode(const FillFileOf<Unit>* file);
// The bytes the file took from writes since the open; after a write that
// failed or fell short, those it took before that one stopped: where the
// output breaks off in the file when the writing began at its first byte.
template <class Unit>
std::int64_t FileBytesWritten(const FillFileOf<Unit>* file);
// True when the first write that stopped short did so without an error
// from the system (a file-size limit may do that).
template <class Unit>
bool WriteCutShort(const FillFileOf<Unit>* file);
