// The model's side of a UTF-16 file: its bytes as units in the machine's
// byte order and back, after the mark has said which order the file uses,
// and what a fault-free fill under FILLTEMPLATE_ENCODING=utf-16 makes of
// it, from the model of text mode and the formatter alone.
#pragma once

#include <cstdint>
#include <string>

#include "format/counting_sink.h"
#include "format/format_template.h"
#include "tests/support/expected_fill.h"
#include "tests/support/text_model.h"

enum class ModelByteOrder : std::uint8_t { None, Little, Big };

// The order the file's mark names, or None.
inline ModelByteOrder ModelMarkOf(const std::string& file) {
  if (file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE') return ModelByteOrder::Little;
  if (file.size() >= 2 && file[0] == '\xFE' && file[1] == '\xFF') return ModelByteOrder::Big;
  return ModelByteOrder::None;
}

// Units from the file's bytes (an even number of them), and back.
inline std::u16string ModelUnits(const std::string& bytes, ModelByteOrder order) {
  std::u16string units;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<std::uint8_t>(bytes[at]);
    const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
    units.push_back(static_cast<char16_t>(order == ModelByteOrder::Big ? first << 8 | second
                                                                       : second << 8 | first));
  }
  return units;
}
inline std::string ModelBytes(const std::u16string& units, ModelByteOrder order) {
  std::string bytes;
  for (const char16_t unit : units) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes.push_back(order == ModelByteOrder::Big ? high : low);
    bytes.push_back(order == ModelByteOrder::Big ? low : high);
  }
  return bytes;
}

// Text as a UTF-16 file in the given order, with its mark.
inline std::string Utf16File(const std::u16string& text, ModelByteOrder order) {
  return ModelBytes(u"\uFEFF" + text, order);
}

// Keeps every unit it is handed.
struct CollectingUnitSink {
  using Unit = char16_t;
  std::u16string units;
  bool Put(char16_t unit) {
    units.push_back(unit);
    return true;
  }
  bool PutRun(const char16_t* run, std::int32_t size) {
    units.append(run, static_cast<std::size_t>(size));
    return true;
  }
  bool PutRepeated(char16_t unit, std::int32_t size) {
    units.append(static_cast<std::size_t>(size), unit);
    return true;
  }
};

// What a fill of the file's bytes makes of it under
// FILLTEMPLATE_ENCODING=utf-16 (see ExpectedFill): refused without a mark
// or with an odd number of bytes, both checked on the file as found, and
// otherwise as ExpectedFill over the file's units.
inline FillOutcome ExpectedUtf16Fill(const std::string& content, const std::u16string& value,
                                     std::int64_t largest_made = INT32_MAX) {
  FillOutcome outcome;
  outcome.after_open = content;
  const ModelByteOrder order = ModelMarkOf(content);
  if (order == ModelByteOrder::None || content.size() % 2 != 0) {
    outcome.refused = true;
    return outcome;
  }
  const std::u16string after_open = ModelAfterOpen(ModelUnits(content, order));
  outcome.after_open = ModelBytes(after_open, order);
  const std::u16string template_units = ModelRead(after_open);
  if (after_open.find(kModelEndMark) != std::u16string::npos ||
      template_units.find(u'\0') != std::u16string::npos) {
    outcome.refused = true;
    return outcome;
  }
  CountingSinkOf<char16_t> counter;
  if (FormatTemplateSpan(counter, template_units.data(), template_units.size(), value.c_str(),
                         nullptr, PercentBounds{}, WideEncoding::Utf16) < 0) {
    outcome.refused = true;
    return outcome;
  }
  outcome.output_size = (counter.bytes + counter.line_feeds) * 2;  // each LF written as CR LF
  if (outcome.output_size > INT32_MAX) {
    outcome.refused = true;
    return outcome;
  }
  if (outcome.output_size > largest_made) return outcome;
  CollectingUnitSink collector;
  FormatTemplateSpan(collector, template_units.data(), template_units.size(), value.c_str(),
                     nullptr, PercentBounds{}, WideEncoding::Utf16);
  outcome.filled = ModelBytes(ModelWrite(collector.units), order);
  return outcome;
}
