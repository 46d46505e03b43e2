#include "app/report.h"

#include <cstring>

#include "app/command_option.h"
#include "app/fill_template_file.h"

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
  void Bytes(const void* bytes, std::int32_t count) {
    const auto* at = static_cast<const char*>(bytes);
    for (std::int32_t i = 0; i < count; ++i) Byte(at[i]);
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
  // A path as given: bytes on POSIX, UTF-16 on Windows, written as UTF-8.
  void Path(const PathChar* path) {
    for (const PathChar* at = path; *at != 0; ++at) {
      std::uint32_t code = static_cast<std::uint32_t>(*at);
      if constexpr (sizeof(PathChar) == 1) {
        Byte(static_cast<char>(code & 0xFF));
        continue;
      }
      const auto next = static_cast<std::uint32_t>(at[1]);
      if (code >= 0xD800 && code < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        ++at;
      }
      if (code < 0x80) {
        Byte(static_cast<char>(code));
      } else if (code < 0x800) {
        Byte(static_cast<char>(0xC0 | (code >> 6)));
        Byte(static_cast<char>(0x80 | (code & 0x3F)));
      } else if (code < 0x10000) {
        Byte(static_cast<char>(0xE0 | (code >> 12)));
        Byte(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        Byte(static_cast<char>(0x80 | (code & 0x3F)));
      } else {
        Byte(static_cast<char>(0xF0 | (code >> 18)));
        Byte(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        Byte(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        Byte(static_cast<char>(0x80 | (code & 0x3F)));
      }
    }
  }
};

// The system's own words for the code, and the code itself.
void SystemMessage(LineBuilder& line, Platform& os, std::uint32_t code) {
  if (code == 0) {
    line.Text("no error code given");
    return;
  }
  char words[256];
  const std::int32_t size = os.DescribeError(code, words, static_cast<std::int32_t>(sizeof words));
  if (size > 0) {
    line.Bytes(words, size);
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

const char* DirectiveWhy(FormatError error) {
  switch (error) {
    case FormatError::StarWidth:
      return "takes its width from an argument the tool does not have";
    case FormatError::StarPrecision:
      return "takes its precision from an argument the tool does not have";
    case FormatError::SecondConversion:
      return "is a second conversion, and the value is taken only once";
    case FormatError::OtherConversion:
      return "takes an argument other than a string, which the tool does not have";
    default:
      return "cannot be filled";
  }
}

const char* Outcome(ExitStatus status, Reason reason) {
  if (reason == Reason::Version || reason == Reason::Help) return "shown";
  switch (status) {
    case ExitStatus::Filled:
      return "filled";
    case ExitStatus::Refused:
      return "refused";
    case ExitStatus::WriteFailed:
      break;
  }
  return "damaged";
}

}  // namespace

const char* ReasonName(Reason reason) {
  switch (reason) {
    case Reason::Filled:
      return "written";
    case Reason::MissingArguments:
      return "arguments";
    case Reason::ValueNotUtf8:
      return "value-encoding";
    case Reason::Open:
      return "open";
    case Reason::LockWait:
      return "lock-wait";
    case Reason::TooLarge:
      return "too-large";
    case Reason::NoMemory:
      return "no-memory";
    case Reason::ReadFailed:
      return "read";
    case Reason::FileChanged:
      return "file-changed";
    case Reason::EndMark:
      return "end-mark";
    case Reason::ZeroByte:
      return "zero-byte";
    case Reason::Directive:
      return "directive";
    case Reason::ValueUnit:
      return "value-unit";
    case Reason::OutputTooLarge:
      return "output-too-large";
    case Reason::NoRoom:
      return "no-room";
    case Reason::WriteFailed:
      return "write";
    case Reason::CutFailed:
      return "cut";
    case Reason::CloseFailed:
      return "close";
    case Reason::Setting:
      return "setting";
    case Reason::Version:
      return "version";
    case Reason::Help:
      return "help";
  }
  return "unknown";
}

std::int32_t BuildReportLine(Platform& os, const FillResult& result, const PathChar* path,
                             char* out, std::int32_t capacity) {
  LineBuilder line{out, capacity};
  line.Text("filltemplate: ");
  if (path != nullptr) {
    line.Path(path);
    line.Text(": ");
  }
  line.Text(Outcome(result.status, result.reason));
  line.Text(" (");
  line.Number(static_cast<std::uint64_t>(result.status));
  line.Text("): ");
  line.Text(ReasonName(result.reason));
  line.Text(": ");
  switch (result.reason) {
    case Reason::Filled:
      line.Number(static_cast<std::uint64_t>(result.bytes));
      line.Text(" bytes");
      break;
    case Reason::MissingArguments:
      line.Text("missing arguments; usage: filltemplate FILE VALUE");
      break;
    case Reason::ValueNotUtf8:
      line.Text("the value is not valid UTF-8");
      break;
    case Reason::Open:
      line.Text("cannot open the file: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::LockWait:
      line.Text("another fill held the file for the whole minute");
      break;
    case Reason::TooLarge:
      line.Text("the file is 2 GiB or more, or a device or pipe whose size cannot be known");
      break;
    case Reason::NoMemory:
      line.Text("no memory for the template");
      break;
    case Reason::ReadFailed:
      line.Text("the read failed: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::FileChanged:
      line.Text("the read came up short: the file changed while it was read");
      break;
    case Reason::EndMark:
      Place(line, result);
      line.Text("a Ctrl-Z (1A) before the end of the file");
      break;
    case Reason::ZeroByte:
      Place(line, result);
      line.Text("a zero byte (the file may be UTF-16 or binary)");
      break;
    case Reason::Directive:
      Place(line, result);
      line.Bytes(result.directive, result.directive_size);
      line.Text(" ");
      line.Text(DirectiveWhy(result.format_error));
      break;
    case Reason::ValueUnit:
      Place(line, result);
      line.Bytes(result.directive, result.directive_size);
      line.Text(" cannot write U+");
      line.Hex(result.unit, 4);
      if (result.encoding == WideEncoding::Utf8) {
        line.Text(" of the value: half of a surrogate pair without its other half");
      } else {
        line.Text(
            " of the value in one byte; set FILLTEMPLATE_ENCODING=utf-8 to write it as UTF-8");
      }
      break;
    case Reason::OutputTooLarge:
      line.Text("the output would be 2 GiB or more");
      break;
    case Reason::NoRoom:
      line.Text("no room for the output: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::WriteFailed:
      line.Text("a write failed at byte ");
      line.Number(static_cast<std::uint64_t>(result.bytes));
      line.Text(" of the output: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::CutFailed:
      line.Text("cutting the file to its new length failed: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::CloseFailed:
      line.Text("closing the file failed: ");
      SystemMessage(line, os, result.system_error);
      break;
    case Reason::Setting:
      line.Text("FILLTEMPLATE_ENCODING=");
      if (result.setting != nullptr) line.Path(result.setting);
      line.Text(": use latin1 or utf-8");
      break;
    case Reason::Version:
      line.Text("filltemplate ");
      line.Text(ProgramVersion());
      line.Text(" on standard output");
      break;
    case Reason::Help:
      line.Text("the usage on standard output");
      break;
  }
  return line.size;
}

void ReportRun(Platform& os, const PathChar* setting, const PathChar* path,
               const FillResult& result) {
  if (setting == nullptr) return;
  std::size_t path_length = 0;
  if (path != nullptr) {
    while (path[path_length] != 0) ++path_length;
  }
  // The encoding setting's value, which a refusal of it shows.
  std::size_t setting_length = 0;
  if (result.setting != nullptr) {
    while (result.setting[setting_length] != 0) ++setting_length;
  }
  // Room for the path in UTF-8 (at most 3 bytes a unit) and the words.
  const std::size_t capacity = path_length * 3 + 1024 + setting_length * 4;
  auto* line = static_cast<char*>(os.Allocate(capacity, false));
  if (line == nullptr) return;
  const std::int32_t size =
      BuildReportLine(os, result, path, line, static_cast<std::int32_t>(capacity));
  os.WriteReport(setting, line, size);
  os.Release(line);
}

ExitStatus FillAndReport(Platform& os) { return FillTemplateFile(os, nullptr, os.ReportSetting()); }
