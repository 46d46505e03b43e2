#include "app/report.h"

#include <cstring>

#include "app/command_option.h"
#include "format/format_error.h"
#include "platform/roles/error_codes.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

// A line built from plain pieces: no formatted output, so the Windows
// program stays free of the C runtime's.
struct LineBuilder {
  char* out;
  std::int32_t capacity;
  std::int32_t size = 0;

  void Byte(char byte) {
    if (size < capacity) out[size++] = byte;
  }
  void Text(const char* text) {
    while (*text != '\0') Byte(*text++);
  }
  void Number(std::uint64_t number) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0) Byte(digits[--count]);
  }
  void Hex(std::uint32_t number, int width) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) Byte(kHex[(number >> shift) & 0xF]);
  }
  // `code` as an escape: `prefix` (\\x or \\u), then `width` hex digits.
  void Escape(const char* prefix, std::uint32_t code, int width) {
    Text(prefix);
    Hex(code, width);
  }
  // A character as UTF-8.
  void Utf8(std::uint32_t code) {
    std::uint8_t bytes[kUtf8MaxLength];
    const std::int32_t count = EncodeUtf8Character(code, bytes);
    for (std::int32_t i = 0; i < count; ++i) Byte(static_cast<char>(bytes[i]));
  }
  // A character taken from outside the program: a control character, which
  // could end the line or steer a terminal, is written as an escape instead.
  void Character(std::uint32_t code) {
    if (code < 0x20 || code == 0x7F) {
      Escape("\\x", code, 2);
    } else if (code >= 0x80 && code < 0xA0) {
      Escape("\\u", code, 4);
    } else {
      Utf8(code);
    }
  }
  // Bytes taken from outside the program (a POSIX path, a directive, the
  // system's words), on one line as UTF-8: each byte that is not part of a
  // valid UTF-8 character is written as \xHH.
  void Outside(const std::uint8_t* bytes, std::int32_t count) {
    for (std::int32_t at = 0; at < count;) {
      std::uint32_t code = 0;
      const std::int32_t length =
          DecodeUtf8Character(bytes + at, static_cast<std::size_t>(count - at), &code);
      if (length == 0) {
        Escape("\\x", bytes[at], 2);
        ++at;
        continue;
      }
      Character(code);
      at += length;
    }
  }
  // A path as given: bytes on POSIX, UTF-16 on Windows, where a surrogate
  // without its partner is written as \uD800 (UTF-8 has no form for it).
  void Path(const PathChar* path) {
    std::int32_t length = 0;
    while (path[length] != 0) ++length;
    if constexpr (sizeof(PathChar) == 1) {
      Outside(reinterpret_cast<const std::uint8_t*>(path), length);
    } else {
      for (std::int32_t at = 0; at < length;) {
        std::uint32_t code = 0;
        const std::int32_t units = DecodeUtf16Character(path + at, &code);
        if (units == 0) {
          Escape("\\u", PathUnit(path[at]), 4);
          ++at;
          continue;
        }
        Character(code);
        at += units;
      }
    }
  }
};

// The system's own words for the code, and the code itself.
void SystemMessage(LineBuilder& line, Output& os, std::uint32_t code) {
  if (code == 0) {
    line.Text("no error code given");
    return;
  }
  char words[256];
  const std::int32_t size = os.DescribeError(code, words, static_cast<std::int32_t>(sizeof words));
  if (size > 0) {
    line.Outside(reinterpret_cast<const std::uint8_t*>(words), size);
    line.Text(" ");
  }
  if ((code & kErrnoCodeBit) != 0) {
    line.Text("(errno ");
    line.Number(code & ~kErrnoCodeBit);
  } else {
    line.Text("(error ");
    line.Number(code);
  }
  line.Text(")");
}

void Place(LineBuilder& line, const FillResult& result) {
  line.Text("line ");
  line.Number(static_cast<std::uint64_t>(result.line));
  line.Text(", column ");
  line.Number(static_cast<std::uint64_t>(result.column));
  line.Text(": ");
}

// The directive as it was written; a long one as its start, an ellipsis and
// its end, so that its conversion letter still shows.
void Directive(LineBuilder& line, const FillResult& result) {
  line.Outside(result.directive, result.directive_size);
  if (result.directive_tail_size > 0) {
    line.Text("\xE2\x80\xA6");  // U+2026
    line.Outside(result.directive_tail, result.directive_tail_size);
  }
}

// Why the open failed: the file's own name missing, the final 1A's step,
// or the platform's refusal (the reason's own words).
void OpenWords(LineBuilder& line, Output& os, const FillResult& result, const char* words) {
  switch (result.open_step) {
    case OpenStep::EmptyName:
      line.Text("the file name is empty");
      return;
    case OpenStep::EndMark:
      line.Text("could not look for or cut off the Ctrl-Z (1A) that ends the file: ");
      break;
    case OpenStep::Open:
      line.Text(words);
      break;
  }
  SystemMessage(line, os, result.system_error);
}

// The value's character that a directive could not write, and what would
// write it.
void ValueUnitWords(LineBuilder& line, const FillResult& result, const char* words) {
  Place(line, result);
  Directive(line, result);
  line.Text(words);
  line.Hex(result.character, result.character > 0xFFFF ? 5 : 4);
  if (IsSurrogate(result.character)) {
    // No encoding can write half a character: the hint would not help.
    line.Text(" of the value: the value holds an unpaired surrogate");
  } else {
    line.Text(" of the value in one byte; set FILLTEMPLATE_ENCODING=utf-8 to write it as UTF-8");
  }
}

// A zero in the template: in a UTF-16 file a zero unit; in a file of bytes
// a zero byte, and where the file starts with a UTF-16 byte order mark,
// what would read it as UTF-16.
void ZeroUnitWords(LineBuilder& line, const FillResult& result, const char* words) {
  Place(line, result);
  if (result.encoding == WideEncoding::Utf16) {
    line.Text("a zero unit (U+0000; the file may be binary)");
    return;
  }
  line.Text(words);
  if (result.byte_order_mark) {
    line.Text("; it starts with a UTF-16 byte order mark: set FILLTEMPLATE_ENCODING=utf-16");
  }
}

// The setting refused, as it was set (VARIABLE=VALUE), and what it takes.
void SettingWords(LineBuilder& line, const FillResult& result, const char* words) {
  if (result.setting_variable == nullptr) return;
  line.Text(result.setting_variable);
  line.Text("=");
  if (result.setting != nullptr) line.Path(result.setting);
  line.Text(words);
  if (result.setting_refusal != nullptr) line.Text(result.setting_refusal);
}

const char* Outcome(ExitStatus status, const ReasonRow& row) {
  switch (status) {
    case ExitStatus::Filled:
      return row.filled_outcome;
    case ExitStatus::Refused:
      return "refused";
    case ExitStatus::WriteFailed:
      break;
  }
  return "damaged";
}

// The reason's words with the details of the run that its row asks for.
// Why the journal stopped the fill, in words that say what to do.
const char* JournalRefusalWords(JournalRefusal refusal) {
  switch (refusal) {
    case JournalRefusal::NotRegular:
      return "a link, folder or other file that is no journal has the journal's name; "
             "nothing was changed";
    case JournalRefusal::NotOwned:
      return "the journal's name is another user's file; nothing was changed";
    case JournalRefusal::OpenToOthers:
      return "the journal may be read or written by other users, so it is not trusted; "
             "nothing was changed";
    case JournalRefusal::NotAJournal:
      return "a file that is no journal has the journal's name; nothing was changed";
    case JournalRefusal::OtherFile:
      return "the journal beside the file was written for another file; nothing was changed";
    case JournalRefusal::Edited:
      return "the file was changed since a fill stopped half-way, so it is not put back; "
             "keep what you need of it, then remove the journal";
    case JournalRefusal::Unreadable:
      return "the journal or the file cannot be read: ";
    case JournalRefusal::Unfinished:
      return "the journal's work could not be done: ";
    case JournalRefusal::CannotMake:
      return "the journal cannot be made beside the file: ";
    case JournalRefusal::NoLock:
      return "the file system cannot take the lock between fills, which a journal needs";
    case JournalRefusal::NotOnDisk:
      return "the file is a device or pipe, which a journal cannot keep";
    case JournalRefusal::None:
      break;
  }
  return "";
}

void JournalWords(LineBuilder& line, Output& os, const FillResult& result) {
  line.Text(JournalRefusalWords(result.journal_refusal));
  const JournalRefusal refusal = result.journal_refusal;
  if (refusal == JournalRefusal::Unreadable || refusal == JournalRefusal::Unfinished ||
      refusal == JournalRefusal::CannotMake) {
    SystemMessage(line, os, result.system_error);
  }
}

// What recovery did before the fill, and a journal kept for the next one.
void JournalNote(LineBuilder& line, const FillResult& result) {
  if (result.journal_recovery == JournalRecovery::RolledBack) {
    line.Text("; journal: rolled back");
  } else if (result.journal_recovery == JournalRecovery::Finished) {
    line.Text("; journal: finished");
  }
  if (result.journal_kept) {
    line.Text("; journal: kept, and the next fill of the file puts it back as it was");
  }
}

void ReasonWords(LineBuilder& line, Output& os, const FillResult& result, const ReasonRow& row) {
  switch (row.detail) {
    case ReasonDetail::None:
      line.Text(row.words);
      break;
    case ReasonDetail::ByteCount:
      line.Number(static_cast<std::uint64_t>(result.bytes));
      // The row's words count in the plural; one byte is one byte.
      line.Text(result.bytes == 1 ? " byte" : row.words);
      break;
    case ReasonDetail::SystemMessage:
      line.Text(row.words);
      SystemMessage(line, os, result.system_error);
      break;
    case ReasonDetail::Place:
      Place(line, result);
      line.Text(row.words);
      break;
    case ReasonDetail::Directive:
      Place(line, result);
      Directive(line, result);
      line.Text(" ");
      line.Text(FormatErrorWords(result.format_error));
      break;
    case ReasonDetail::ValueUnit:
      ValueUnitWords(line, result, row.words);
      break;
    case ReasonDetail::ZeroUnit:
      ZeroUnitWords(line, result, row.words);
      break;
    case ReasonDetail::OpenStep:
      OpenWords(line, os, result, row.words);
      break;
    case ReasonDetail::WriteAt:
      line.Text(row.words);
      line.Number(static_cast<std::uint64_t>(result.bytes));
      line.Text(" of the output: ");
      if (result.write_cut_short) {
        line.Text("the file took fewer bytes than a write gave it, with no error code");
      } else {
        SystemMessage(line, os, result.system_error);
      }
      break;
    case ReasonDetail::Setting:
      SettingWords(line, result, row.words);
      break;
    case ReasonDetail::Journal:
      JournalWords(line, os, result);
      break;
    case ReasonDetail::Version:
      line.Text("filltemplate ");
      line.Text(ProgramVersion());
      line.Text(row.words);
      break;
  }
}

}  // namespace

std::int32_t BuildReportLine(Output& os, const FillResult& result, const PathChar* path, char* out,
                             std::int32_t capacity) {
  LineBuilder line{out, capacity};
  line.Text("filltemplate: ");
  if (path != nullptr) {
    if (path[0] == 0) line.Text("\"\"");  // an empty name, shown as one
    line.Path(path);
    line.Text(": ");
  }
  const ReasonRow& row = RowOf(result.reason);
  line.Text(Outcome(result.status, row));
  line.Text(" (");
  // A signal that ends the process shows in a shell as 128 + its number.
  line.Number(result.signal != 0 ? 128 + static_cast<std::uint64_t>(result.signal)
                                 : static_cast<std::uint64_t>(result.status));
  line.Text("): ");
  line.Text(row.name);
  line.Text(": ");
  ReasonWords(line, os, result, row);
  JournalNote(line, result);
  if (result.signal != 0) {
    // A signal came while the file was changed: it waited until the file
    // was whole, and ends the process once this line is written.
    line.Text("; then the process ends by signal ");
    line.Number(static_cast<std::uint64_t>(result.signal));
  }
  return line.size;
}

void ReportRun(Output& output, Memory& memory, const PathChar* setting, const PathChar* path,
               const FillResult& result) {
  if (setting == nullptr) return;
  std::size_t path_length = 0;
  if (path != nullptr) {
    while (path[path_length] != 0) ++path_length;
  }
  // A refused setting's value, which the line shows.
  std::size_t setting_length = 0;
  if (result.setting != nullptr) {
    while (result.setting[setting_length] != 0) ++setting_length;
  }
  // Room for the path and the setting in UTF-8, each unit or byte taking at
  // most 6 bytes as an escape, and the words.
  const std::size_t capacity = (path_length + setting_length) * 6 + 1024;
  auto* line = static_cast<char*>(memory.Allocate(capacity, false));
  if (line == nullptr) return;
  const std::int32_t size =
      BuildReportLine(output, result, path, line, static_cast<std::int32_t>(capacity));
  output.WriteReport(setting, line, size, path);
  memory.Release(line);
}
