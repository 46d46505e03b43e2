// Why a run ended as it did: the status callers see, and the reason the
// opt-in report gives in words. Every layer hands its cause up to here.
#pragma once

#include <cstdint>

#include "app/reason.h"
#include "format/format_template.h"
#include "stream/journal/journal_outcome.h"
#include "native_char.h"  // PathChar: the platform's path character

// Which step of the open failed, for Reason::Open.
enum class OpenStep : std::uint8_t {
  Open,       // the platform refused the file, or could not tell what it is
  EmptyName,  // the file's name is empty
  EndMark,    // the final 1A could not be looked for or cut off
};

// How much of a refused directive the result keeps: all of it up to
// kDirectiveKept bytes (units, in a UTF-16 file); of a longer one its first
// bytes and its last ones, which hold its conversion letter.
inline constexpr std::int32_t kDirectiveKept = 24;
inline constexpr std::int32_t kDirectiveTailKept = 4;

struct FillResult {
  // As a run that has not begun would end: refused, for want of arguments.
  ExitStatus status = ExitStatus::Refused;
  Reason reason = Reason::MissingArguments;
  std::uint32_t system_error = 0;       // the platform's code, 0 when there is none
  OpenStep open_step = OpenStep::Open;  // Reason::Open: which step failed
  bool write_cut_short =
      false;  // Reason::WriteFailed: the file took part of a write, with no error
  // Filled: the bytes written; a failed write: the bytes the file took
  // before it broke off, so the place where the output stops in the file.
  std::int64_t bytes = 0;
  std::int64_t line = 0;  // the place in the file, from 1; 0 when there is none
  std::int64_t column = 0;
  FormatError format_error = FormatError::None;
  // The value's character that could not be written (an unpaired surrogate
  // as itself).
  char32_t character = 0;
  // How wide directives write the value.
  WideEncoding encoding = WideEncoding::Latin1;
  // Reason::Setting: the setting refused (its variable, and what its row of
  // setting_table.h says to use instead) and the value it was given.
  const char* setting_variable = nullptr;
  const char* setting_refusal = nullptr;
  const PathChar* setting = nullptr;
  // A signal that came while the file was being changed, waited until the
  // run was reported, and then ends the process; 0 when none came.
  std::int32_t signal = 0;
  // What recovery did with a journal a killed fill left; why the journal
  // refused the fill (Reason::Journal); whether a journal that could not
  // put the file back was kept for the next fill.
  JournalRecovery journal_recovery = JournalRecovery::None;
  JournalRefusal journal_refusal = JournalRefusal::None;
  bool journal_kept = false;
  // Reason::ZeroByte in a file read as bytes: it starts with FF FE or FE FF,
  // a UTF-16 byte order mark.
  bool byte_order_mark = false;
  // The directive as written: whole, or its first kDirectiveKept -
  // kDirectiveTailKept - 1 bytes in `directive` and its last ones in
  // `directive_tail`.
  std::uint8_t directive[kDirectiveKept] = {};
  std::int32_t directive_size = 0;
  std::uint8_t directive_tail[kDirectiveTailKept] = {};
  std::int32_t directive_tail_size = 0;
};
