// The rollback journal's steps around a fill. Every fill of a disk file
// looks for a journal a killed fill left, under the lock between fills and
// before anything else touches the file, and finishes or rolls back what
// it finds (RecoverFromJournal). A journaled fill then writes the file's
// original bytes from its first changed block to a journal beside it and
// makes that durable before its first change (MakeJournal); once the
// output is written and durable, the journal's removal is the commit
// (CommitJournal). A fill whose writes fail puts the file back from what
// the journal holds (RollBackFromJournal).
#pragma once

#include <cstdint>

#include "stream/journal/journal_format.h"
#include "stream/journal/journal_outcome.h"
#include "stream/journal/output_probe.h"
#include "stream/open_file.h"

struct JournalStep {
  JournalRecovery recovery = JournalRecovery::None;
  JournalRefusal refusal = JournalRefusal::None;
  std::uint32_t error = 0;  // the platform's code for a failed call, when kept
  bool keep_codes = false;
};

// A journaled fill's journal while it lives.
struct Journal {
  OpenFile file;  // the journal's own handle
  JournalHeader header;
};

// Looks once for the file's journal and deals with what it finds. False
// when the fill must stop (step->refusal says why). `journaled`: the fill
// asked for a journal, so a name that cannot be reached refuses it.
bool RecoverFromJournal(OpenFile& file, const PathChar* path, bool journaled, JournalStep* step);

// The journal's size on the disk for a fill the probe has seen.
std::int64_t JournalSize(const OutputProbe& probe);

// Writes the journal of the fill that `probe` saw over `original` (the
// file's bytes as read, `length` of them) and makes it and its folder
// entry durable. False with step->refusal CannotMake, and nothing left
// behind, when it cannot.
bool MakeJournal(OpenFile& file, Journal& journal, const OutputProbe& probe, JournalStep* step);

// The output written: the file made durable, then the journal removed and
// its removal made durable.
bool CommitJournal(OpenFile& file, Journal& journal, JournalStep* step);

// Puts the file back as the journal keeps it: its bytes from the first
// changed block, its length and modification time, durable; then removes
// the journal. `original` is the file's bytes as read (in the machine's
// unit order when `file.swap_units`).
bool RollBackFromJournal(OpenFile& file, Journal& journal, const std::uint8_t* original,
                         JournalStep* step);

// Removes the journal of a fill that changed nothing after all.
bool DropJournal(OpenFile& file, Journal& journal);

// Closes the journal's handle, if open.
void CloseJournal(Journal& journal);
