// What a fault-free fill makes of a file, worked out from the model of text
// mode and the formatter alone, apart from the stream and the run sequence.
#pragma once

#include <cstdint>
#include <string>

#include "format/counting_sink.h"
#include "format/format_template.h"
#include "tests/support/test_sinks.h"
#include "tests/support/text_model.h"

struct FillOutcome {
  std::string after_open;        // the file once the open removed a final 1A
  bool refused = false;          // status 1: the file stays as `after_open`
  std::string filled;            // status 0: the file's bytes after the fill
  std::int64_t output_size = 0;  // the filled file's length, known before it is made
};

// Outputs longer than `largest_made` are only measured: `filled` stays empty
// (a wide field could ask for 2 GiB). The fill refuses those of 2^31 bytes
// or more. `encoding` is how wide directives write the value.
inline FillOutcome ExpectedFill(const std::string& content, const std::u16string& value,
                                std::int64_t largest_made = INT32_MAX,
                                WideEncoding encoding = WideEncoding::Latin1) {
  FillOutcome outcome;
  outcome.after_open = ModelAfterOpen(content);
  const std::string template_text = ModelRead(outcome.after_open);
  // A 1A inside the file or a zero byte in the template would leave content
  // out of the fill.
  if (outcome.after_open.find(kModelEndMark) != std::string::npos ||
      template_text.find('\0') != std::string::npos) {
    outcome.refused = true;
    return outcome;
  }
  const auto* template_bytes = reinterpret_cast<const std::uint8_t*>(template_text.c_str());
  CountingSink counter;
  if (FormatTemplate(counter, template_bytes, value.c_str(), nullptr, encoding) < 0) {
    outcome.refused = true;
    return outcome;
  }
  outcome.output_size = counter.bytes + counter.line_feeds;  // each LF written as CR LF
  if (outcome.output_size > INT32_MAX) {
    outcome.refused = true;
    return outcome;
  }
  if (outcome.output_size > largest_made) return outcome;
  CollectingSink collector;
  FormatTemplate(collector, template_bytes, value.c_str(), nullptr, encoding);
  outcome.filled = ModelWrite(collector.bytes);
  return outcome;
}
