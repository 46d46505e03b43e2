// FormatTemplate: fills a printf-style template with one UTF-16 value,
// handing the result to a sink of the template's code unit: a byte, or a
// UTF-16 file's 16-bit unit. ScanTemplate (template_scanner.h) reads the
// template; TemplateWriter writes what it hands over.
//
// Sink concept (each call returns true when every unit was accepted; Unit
// is the sink's `Unit`, a byte where it names none):
//   bool Put(Unit byte);
//   bool PutRun(const Unit* bytes, std::int32_t size);     // size >= 1
//   bool PutRepeated(Unit byte, std::int32_t size);        // size >= 1
// and optionally, for runs of the template's own units (PutRun otherwise):
//   bool PutTemplateRun(const Unit* bytes, std::int32_t size);  // size >= 1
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

#include "format/format_directive.h"
#include "format/format_error.h"
#include "format/format_output.h"
#include "format/string_field.h"
#include "format/template_scanner.h"

// Why formatting stopped, and the bytes of the directive that stopped it
// (from its `%` to the byte that stopped it), or of the directive whose value
// unit could not be narrowed.
struct FormatStop {
  FormatError error = FormatError::None;
  std::size_t directive_at = 0;   // offset of the directive's `%` in the template
  std::size_t directive_end = 0;  // just past the byte that stopped it
  // Just past the directive as written: where a `*` stopped it, past the
  // rest of it up to its conversion letter, else directive_end.
  std::size_t written_end = 0;
  // WideUnit: the value's character that could not be written: a whole
  // character where its units pair up, else the unpaired surrogate itself.
  char32_t character = 0;
};

// The scanner's visitor that writes: each literal run as it is, and the one
// string conversion as the value's field. Any other conversion, or a second
// one, would take an argument that does not exist.
template <class Sink>
struct TemplateWriter {
  using Unit = SinkUnit<Sink>;
  FormatOutput<Sink> output;
  const char16_t* value = nullptr;
  WideEncoding encoding = WideEncoding::Latin1;
  bool value_taken = false;

  FormatError Literal(const Unit* from, const Unit* to) {
    const std::int64_t size = to - from;
    if (HasRoomFor(output, size) &&
        HandTemplateRun(output, from, static_cast<std::int32_t>(size))) {
      return FormatError::None;
    }
    return output.error;
  }

  FormatError Directive(const ParsedDirective<Unit>& parsed) {
    const std::uint8_t conversion = parsed.directive.conversion;
    if (conversion != 's' && conversion != 'S') return FormatError::OtherConversion;
    if (value_taken) return FormatError::SecondConversion;
    value_taken = true;
    if (HandStringField(output, parsed.directive, value, encoding)) return FormatError::None;
    return output.error;
  }
};

// Where the scan of the template at `template_bytes` stopped, as offsets
// in units, with the value's character that could not be written.
template <class Unit>
FormatStop StopOf(const ScanStop<Unit>& scanned, const Unit* template_bytes, char32_t character) {
  return FormatStop{scanned.error, static_cast<std::size_t>(scanned.first - template_bytes),
                    static_cast<std::size_t>(scanned.last + 1 - template_bytes),
                    static_cast<std::size_t>(scanned.written_end - template_bytes), character};
}

// FormatTemplate over the `size` units at `template_bytes`, for callers
// that know the template's length and have made sure that no zero unit lies
// within it: the template then ends at `size` exactly as it would at its
// zero unit, and the scan for that unit is saved. The template's unit is
// the sink's.
//
// When formatting stops, `stop` (if given) says why and where. A caller
// that knows where the `%` bytes lie passes `percents`: the results are the
// same, and the literal text outside them is not searched. `encoding` says
// how wide directives write the value.
template <class Sink>
std::int32_t FormatTemplateSpan(Sink& sink, const SinkUnit<Sink>* template_bytes, std::size_t size,
                                const char16_t* value, FormatStop* stop = nullptr,
                                PercentBounds percents = {},
                                WideEncoding encoding = WideEncoding::Latin1) {
  if (template_bytes == nullptr || value == nullptr) {
    if (stop != nullptr) *stop = FormatStop{FormatError::NoTemplate};
    return -1;
  }
  TemplateWriter<Sink> writer{FormatOutput<Sink>{sink}, value, encoding};
  const ScanStop<SinkUnit<Sink>> scanned = ScanTemplate(template_bytes, size, percents, writer);
  if (scanned.error == FormatError::None) return writer.output.count;
  if (stop != nullptr) *stop = StopOf(scanned, template_bytes, writer.output.character);
  return -1;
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
