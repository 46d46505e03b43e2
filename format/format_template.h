// FormatTemplate: fills a printf-style template with one UTF-16 value,
// handing the result to a byte sink.
//
// Sink concept (each call returns true when every byte was accepted):
//   bool Put(std::uint8_t byte);
//   bool PutRun(const std::uint8_t* bytes, std::int32_t size);     // size >= 1
//   bool PutRepeated(std::uint8_t byte, std::int32_t size);        // size >= 1
// and optionally, for runs of the template's own bytes (PutRun otherwise):
//   bool PutTemplateRun(const std::uint8_t* bytes, std::int32_t size);  // size >= 1
//
// Only what can be filled from the one value is carried out: a single `s` or
// `S` conversion without `*`, and anything that takes no argument. Every other
// step that would take an argument (a `*` width or precision, a second
// conversion, any other conversion letter) stops formatting with -1 before
// another byte is handed over, so nothing is ever read beyond the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "format/format_directive.h"
#include "format/format_error.h"
#include "format/format_output.h"
#include "format/scan_table.h"
#include "format/string_field.h"

// Why formatting stopped, and the bytes of the directive that stopped it
// (from its `%` to the byte that stopped it), or of the directive whose value
// unit could not be narrowed.
struct FormatStop {
  FormatError error = FormatError::None;
  std::size_t directive_at = 0;   // offset of the directive's `%` in the template
  std::size_t directive_end = 0;  // just past the byte that stopped it
  // WideUnit: the value's character that could not be written: a whole
  // character where its units pair up, else the unpaired surrogate itself.
  char32_t character = 0;
};

// Where a caller that noted the template's `%` bytes as it read them knows
// they lie: none before offset `from`, none at `to` or beyond. Literal text
// outside is handed over without being searched. The default holds for
// every template.
struct PercentBounds {
  std::size_t from = 0;
  std::size_t to = std::numeric_limits<std::size_t>::max();
};

// Returned by ReadSizeLetter when an `I` turns out to be plain text.
inline constexpr std::int32_t kSizeLetterIsText = -1;

// Hands over `first` and every byte after it up to the next `%` or the end:
// once in Literal, only a `%` leaves it. A long run goes in pieces of
// kLiteralWindow bytes, each handed right after it was searched, while its
// bytes are still in the cache for the sink. The search keeps to
// `percents_from` up to `percents_to`, where the `%` bytes lie. Returns
// where scanning resumes, or null when the output was refused.
inline constexpr std::ptrdiff_t kLiteralWindow = std::ptrdiff_t{256} << 10;

template <class Sink>
const std::uint8_t* HandLiteralRun(FormatOutput<Sink>& output, const std::uint8_t* first,
                                   const std::uint8_t* end, const std::uint8_t* percents_from,
                                   const std::uint8_t* percents_to) {
  const std::uint8_t* from = first;
  const std::uint8_t* search = first + 1;
  for (;;) {
    const std::uint8_t* const window_end =
        end - search > kLiteralWindow ? search + kLiteralWindow : end;
    const std::uint8_t* const look_from = search > percents_from ? search : percents_from;
    const std::uint8_t* const look_to = window_end < percents_to ? window_end : percents_to;
    const void* percent =
        look_from < look_to
            ? std::memchr(look_from, '%', static_cast<std::size_t>(look_to - look_from))
            : nullptr;
    const std::uint8_t* stop =
        percent != nullptr ? static_cast<const std::uint8_t*>(percent) : window_end;
    const std::int64_t size = stop - from;
    if (!HasRoomFor(output, size) ||
        !HandTemplateRun(output, from, static_cast<std::int32_t>(size))) {
      return nullptr;
    }
    if (stop != window_end || stop == end) {
      return stop;
    }
    from = stop;
    search = stop;
  }
}

// Applies the size letter at `letter`. Returns how many of the following
// bytes it took as well (0..2), or kSizeLetterIsText for an `I` that is not
// followed by 64, 32 or an integer conversion letter.
inline std::int32_t ReadSizeLetter(FormatDirective& directive, const std::uint8_t* letter,
                                   const std::uint8_t* end) {
  const std::ptrdiff_t following = end - letter - 1;
  switch (*letter) {
    case 'h':
      directive.short_size = true;
      return 0;
    case 'l':
      if (following >= 1 && letter[1] == 'l') {
        directive.long_long_size = true;
        return 1;
      }
      directive.long_size = true;
      return 0;
    case 'w':
      directive.wide_size = true;
      return 0;
    case 'I':
      directive.size_64 = true;
      if (following >= 2 && letter[1] == '6' && letter[2] == '4') {
        return 2;
      }
      if (following >= 2 && letter[1] == '3' && letter[2] == '2') {
        directive.size_64 = false;
        return 2;
      }
      if (following >= 1) {
        switch (letter[1]) {
          case 'd':
          case 'i':
          case 'o':
          case 'u':
          case 'x':
          case 'X':
            return 0;
          default:
            break;
        }
      }
      return kSizeLetterIsText;
    default:  // F, L, N
      return 0;
  }
}

// FormatTemplate over the `size` bytes at `template_bytes`, for callers that
// know the template's length and have made sure that no zero byte lies
// within it: the template then ends at `size` exactly as it would at its
// zero byte, and the scan for that byte is saved.
//
// When formatting stops, `stop` (if given) says why and where. A caller
// that knows where the `%` bytes lie passes `percents`: the results are the
// same, and the literal text outside them is not searched. `encoding` says
// how wide directives write the value.
template <class Sink>
std::int32_t FormatTemplateSpan(Sink& sink, const std::uint8_t* template_bytes, std::size_t size,
                                const char16_t* value, FormatStop* stop = nullptr,
                                PercentBounds percents = {},
                                WideEncoding encoding = WideEncoding::Latin1) {
  if (template_bytes == nullptr || value == nullptr) {
    if (stop != nullptr) *stop = FormatStop{FormatError::NoTemplate};
    return -1;
  }
  FormatOutput<Sink> output{sink};
  const std::uint8_t* const end = template_bytes + size;
  const std::uint8_t* const percents_from =
      template_bytes + (percents.from < size ? percents.from : size);
  const std::uint8_t* const percents_to =
      template_bytes + (percents.to < size ? percents.to : size);
  const std::uint8_t* at = template_bytes;
  const std::uint8_t* directive_start = template_bytes;
  ScanState state = ScanState::Literal;
  FormatDirective directive;
  bool argument_taken = false;
  // Every stop goes out through here, with the cause and the directive.
  const auto stopped = [&](FormatError error) -> std::int32_t {
    if (stop != nullptr) {
      // In a literal run, the run's first byte; else the directive's `%`.
      const std::uint8_t* first = state != ScanState::Literal ? directive_start : at;
      *stop = FormatStop{error, static_cast<std::size_t>(first - template_bytes),
                         static_cast<std::size_t>((at < end ? at + 1 : end) - template_bytes),
                         output.character};
    }
    return -1;
  };

  while (at < end) {
    const ScanState next = NextState(state, ClassOf(*at));
    switch (next) {
      case ScanState::Literal: {
        // Drops any unfinished directive; this byte starts a literal run.
        state = ScanState::Literal;
        const std::uint8_t* const resume =
            HandLiteralRun(output, at, end, percents_from, percents_to);
        if (resume == nullptr) {
          return stopped(output.error);
        }
        at = resume;
        continue;
      }
      case ScanState::Percent:
        directive = FormatDirective{};
        directive_start = at;
        break;
      case ScanState::Flags:
        AddFlag(directive, *at);
        break;
      case ScanState::Width:
        if (*at == '*') {
          return stopped(FormatError::StarWidth);  // would take an argument that does not exist
        }
        directive.width = AppendDigit(directive.width, *at);
        break;
      case ScanState::Dot:
        directive.precision = 0;
        break;
      case ScanState::Precision:
        if (*at == '*') {
          return stopped(FormatError::StarPrecision);
        }
        directive.precision = AppendDigit(directive.precision, *at);
        break;
      case ScanState::Size: {
        const std::int32_t taken = ReadSizeLetter(directive, at, end);
        if (taken == kSizeLetterIsText) {
          // The `I` is written as text and the directive abandoned.
          state = ScanState::Literal;
          const std::uint8_t* const resume =
              HandLiteralRun(output, at, end, percents_from, percents_to);
          if (resume == nullptr) {
            return stopped(output.error);
          }
          at = resume;
          continue;
        }
        at += taken;
        break;
      }
      case ScanState::Conversion:
        // Only one string conversion can be filled from the value.
        if (*at != 's' && *at != 'S') {
          return stopped(FormatError::OtherConversion);
        }
        if (argument_taken) {
          return stopped(FormatError::SecondConversion);
        }
        argument_taken = true;
        directive.conversion = *at;
        directive.text_kind = StringTextKind(directive);
        state = ScanState::Conversion;
        if (!HandStringField(output, directive, value, encoding)) {
          return stopped(output.error);
        }
        break;
    }
    state = next;
    ++at;
  }
  return output.count;
}

// Returns the number of bytes handed to the sink, or -1 when formatting
// stopped: a unit above 0xFF in wide text (under UTF-8: an unpaired
// surrogate), a refused argument-taking step, output past the signed 32-bit
// count, or a sink that refused bytes; `stop` (if given) then says which,
// and where.
template <class Sink>
std::int32_t FormatTemplate(Sink& sink, const std::uint8_t* template_bytes, const char16_t* value,
                            FormatStop* stop = nullptr,
                            WideEncoding encoding = WideEncoding::Latin1) {
  if (template_bytes == nullptr) {
    if (stop != nullptr) *stop = FormatStop{FormatError::NoTemplate};
    return -1;
  }
  return FormatTemplateSpan(sink, template_bytes,
                            std::strlen(reinterpret_cast<const char*>(template_bytes)), value, stop,
                            PercentBounds{}, encoding);
}
