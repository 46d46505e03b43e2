// Why a run ended as it did, in one table: each reason with its short name
// (stable from release to release, so that scripts may match it), the
// words the report gives for it, the details of the run that go with them,
// and the exit statuses it may end a run with. The report, the fault sweep
// and the report page's check all read this table; a new reason is one enum
// value and one row.
#pragma once

#include <cstdint>

// The process's exit status.
enum class ExitStatus : int {
  Filled = 0,       // the file holds the filled template
  Refused = 1,      // nothing was written; the file is as the open left it
  WriteFailed = 2,  // a failure after writing had begun
};

enum class Reason : std::uint8_t {
  Filled,
  MissingArguments,
  ValueNotUtf8,
  Open,
  LockWait,
  TooLarge,
  NoMemory,
  ReadFailed,
  FileChanged,
  EndMark,
  ZeroByte,
  Directive,
  ValueUnit,
  OutputTooLarge,
  NoRoom,
  WriteFailed,
  CutFailed,
  CloseFailed,
  Setting,          // a setting's value that the setting does not take
  Version,          // --version answered instead of a fill
  Help,             // --help answered instead of a fill
  StandardOutput,   // --version or --help could not be written out
  NoByteOrderMark,  // FILLTEMPLATE_ENCODING=utf-16, and the file starts with no mark
  OddLength,        // FILLTEMPLATE_ENCODING=utf-16, and the file ends in half a unit
  Journal,          // the rollback journal refused the fill, or could not be made or kept
};
// The last reason: a new one goes before it, or becomes it.
inline constexpr Reason kLastReason = Reason::Journal;

// What the report puts with a reason's words, from what the run found.
enum class ReasonDetail : std::uint8_t {
  None,           // the words alone
  ByteCount,      // the bytes written, then the words
  SystemMessage,  // the words, then the system's message and code
  Place,          // line and column, then the words
  Directive,      // line and column, the directive, and why it cannot be filled
  ValueUnit,      // line and column, the directive, the words and the unit
  OpenStep,       // the step of the open that failed, with the system's message
  WriteAt,        // the words, the byte where the output broke off, and why
  Setting,        // the setting and its value, the words, then what the setting takes
  ZeroUnit,       // line and column, then the words for a zero byte or a UTF-16 file's zero unit
  Version,        // the program's version, then the words
  Journal,        // what the journal found or could not do, and the system's message if any
};

// The statuses a reason may end a run with, as bits.
inline constexpr std::uint8_t kEndsFilled = 1u << 0;
inline constexpr std::uint8_t kEndsRefused = 1u << 1;
inline constexpr std::uint8_t kEndsDamaged = 1u << 2;

inline constexpr std::uint8_t StatusBit(ExitStatus status) {
  return status == ExitStatus::Filled    ? kEndsFilled
         : status == ExitStatus::Refused ? kEndsRefused
                                         : kEndsDamaged;
}

struct ReasonRow {
  Reason reason;
  const char* name;
  const char* words;
  ReasonDetail detail;
  std::uint8_t statuses;
  // The report's outcome for a run that ends filled with this reason:
  // "filled", or "shown" for an answer that is no fill.
  const char* filled_outcome;
};

// In the order of the enum.
inline constexpr ReasonRow kReasons[] = {
    {Reason::Filled, "written", " bytes", ReasonDetail::ByteCount, kEndsFilled, "filled"},
    {Reason::MissingArguments, "arguments", "missing arguments; usage: filltemplate FILE VALUE",
     ReasonDetail::None, kEndsRefused, nullptr},
    {Reason::ValueNotUtf8, "value-encoding", "the value is not valid UTF-8", ReasonDetail::None,
     kEndsRefused, nullptr},
    {Reason::Open, "open", "cannot open the file: ", ReasonDetail::OpenStep, kEndsRefused, nullptr},
    {Reason::LockWait, "lock-wait", "another fill held the file for the whole minute",
     ReasonDetail::None, kEndsRefused, nullptr},
    {Reason::TooLarge, "too-large",
     "the file is 2 GiB - 1024 bytes or more (a template holds at most 2147482623 bytes), or a "
     "device or pipe whose size cannot be known",
     ReasonDetail::None, kEndsRefused, nullptr},
    {Reason::NoMemory, "no-memory", "no memory for the template", ReasonDetail::None, kEndsRefused,
     nullptr},
    {Reason::ReadFailed, "read", "the read failed: ", ReasonDetail::SystemMessage, kEndsRefused,
     nullptr},
    {Reason::FileChanged, "file-changed", "the file changed while it was read", ReasonDetail::None,
     kEndsRefused, nullptr},
    {Reason::EndMark, "end-mark", "a Ctrl-Z (1A) before the end of the file", ReasonDetail::Place,
     kEndsRefused, nullptr},
    {Reason::ZeroByte, "zero-byte", "a zero byte (the file may be UTF-16 or binary)",
     ReasonDetail::ZeroUnit, kEndsRefused, nullptr},
    {Reason::Directive, "directive", "", ReasonDetail::Directive, kEndsRefused, nullptr},
    {Reason::ValueUnit, "value-unit", " cannot write U+", ReasonDetail::ValueUnit, kEndsRefused,
     nullptr},
    {Reason::OutputTooLarge, "output-too-large", "the output would be 2 GiB or more",
     ReasonDetail::None, kEndsRefused, nullptr},
    {Reason::NoRoom, "no-room", "no room for the output: ", ReasonDetail::SystemMessage,
     kEndsRefused, nullptr},
    // With nothing to write, only a cut to come, a failed write has changed nothing yet.
    {Reason::WriteFailed, "write", "a write failed at byte ", ReasonDetail::WriteAt,
     kEndsRefused | kEndsDamaged, nullptr},
    // A cut that stopped before it set the file's end, with nothing written, changed nothing.
    {Reason::CutFailed, "cut", "cutting the file to its new length failed: ",
     ReasonDetail::SystemMessage, kEndsRefused | kEndsDamaged, nullptr},
    {Reason::CloseFailed, "close", "closing the file failed: ", ReasonDetail::SystemMessage,
     kEndsDamaged, nullptr},
    {Reason::Setting, "setting", ": ", ReasonDetail::Setting, kEndsRefused, nullptr},
    {Reason::Version, "version", " on standard output", ReasonDetail::Version, kEndsFilled,
     "shown"},
    {Reason::Help, "help", "the usage on standard output", ReasonDetail::None, kEndsFilled,
     "shown"},
    {Reason::StandardOutput, "standard-output",
     "a write to standard output failed: ", ReasonDetail::SystemMessage, kEndsRefused, nullptr},
    {Reason::NoByteOrderMark, "no-byte-order-mark",
     "FILLTEMPLATE_ENCODING=utf-16, but the file does not start with a UTF-16 byte order mark "
     "(FF FE or FE FF)",
     ReasonDetail::None, kEndsRefused, nullptr},
    {Reason::OddLength, "odd-length",
     "FILLTEMPLATE_ENCODING=utf-16, but the file holds an odd number of bytes (half a UTF-16 "
     "unit at its end)",
     ReasonDetail::None, kEndsRefused, nullptr},
    // A refusal before any change, or after a rollback; a journal that could
    // not put the file back is kept for the next fill.
    {Reason::Journal, "journal", "", ReasonDetail::Journal, kEndsRefused | kEndsDamaged, nullptr},
};

inline constexpr const ReasonRow& RowOf(Reason reason) {
  return kReasons[static_cast<std::uint8_t>(reason)];
}

// The table is in the order of the enum, whole.
inline constexpr bool ReasonTableInOrder() {
  std::uint8_t index = 0;
  for (const ReasonRow& row : kReasons) {
    if (static_cast<std::uint8_t>(row.reason) != index++) return false;
  }
  return index == static_cast<std::uint8_t>(kLastReason) + 1;
}
static_assert(ReasonTableInOrder(), "kReasons lists every reason once, in the order of the enum");

// The reason's short name.
inline constexpr const char* ReasonName(Reason reason) { return RowOf(reason).name; }

// Whether a run may end with `status` for `reason`.
inline constexpr bool ReasonMayEndWith(Reason reason, ExitStatus status) {
  return (RowOf(reason).statuses & StatusBit(status)) != 0;
}
