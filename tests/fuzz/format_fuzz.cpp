// FormatTemplate on an arbitrary template and value. Input: the value's
// length in units (two bytes), its units (two bytes each, low first), then
// the template up to the first zero byte or the end.
//
// Properties: the counting pass, a collecting pass, a byte-at-a-time pass and
// a pass over the template given by its length return the same result and
// hand over the same bytes, whether the result is a count or a refusal; a count equals the bytes
// handed over and the counting sink's LF tally equals the LFs among them; a sink that refuses
// part-way gets a prefix of that output, then no further call; a template without `%` comes out
// unchanged. The same holds with wide directives in UTF-8, which for a value of ASCII alone
// gives the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "format/counting_sink.h"
#include "format/format_template.h"
#include "tests/support/test_sinks.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// A wide field can ask for up to 2^31 - 1 bytes; past this size only the
// counting pass runs, since collecting the bytes would cost seconds each.
constexpr std::int64_t kLargestCollected = std::int64_t{1} << 20;

std::int64_t LineFeedsIn(const std::string& bytes) {
  return std::count(bytes.begin(), bytes.end(), '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);

  // Both buffers are exactly as long as their text plus the zero that ends
  // it, so that a read past the end shows up as an overflow.
  const std::size_t units = std::min<std::size_t>(input.Unit(), input.Left() / 2);
  const auto value = std::make_unique<char16_t[]>(units + 1);
  for (std::size_t i = 0; i < units; ++i) value[i] = static_cast<char16_t>(input.Unit());
  value[units] = 0;

  const std::vector<std::uint8_t> rest = input.Rest();
  const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  const auto template_size = static_cast<std::size_t>(zero - rest.begin());
  const auto template_bytes = std::make_unique<std::uint8_t[]>(template_size + 1);
  if (template_size > 0) std::memcpy(template_bytes.get(), rest.data(), template_size);
  template_bytes[template_size] = 0;

  // UTF-8: the counting and collecting passes agree, and ASCII alone is as in Latin-1.
  CountingSink utf8_counter;
  const std::int32_t utf8_counted =
      FormatTemplate(utf8_counter, template_bytes.get(), value.get(), nullptr, WideEncoding::Utf8);
  FUZZ_CHECK(utf8_counted < 0 || utf8_counter.bytes == utf8_counted);
  CollectingSink utf8_collector;
  if (utf8_counter.bytes <= kLargestCollected) {
    FUZZ_CHECK(FormatTemplate(utf8_collector, template_bytes.get(), value.get(), nullptr,
                              WideEncoding::Utf8) == utf8_counted);
    FUZZ_CHECK(static_cast<std::int64_t>(utf8_collector.bytes.size()) == utf8_counter.bytes);
    FUZZ_CHECK(LineFeedsIn(utf8_collector.bytes) == utf8_counter.line_feeds);
  }
  const bool ascii =
      std::all_of(value.get(), value.get() + units, [](char16_t unit) { return unit < 0x80; });

  CountingSink counter;
  const std::int32_t counted = FormatTemplate(counter, template_bytes.get(), value.get());
  if (ascii) FUZZ_CHECK(utf8_counted == counted && utf8_counter.bytes == counter.bytes);
  FUZZ_CHECK(counted >= -1);
  FUZZ_CHECK(counted < 0 || counter.bytes == counted);
  FUZZ_CHECK(counter.line_feeds <= counter.bytes);
  if (counter.bytes > kLargestCollected) return 0;

  CollectingSink collector;
  FUZZ_CHECK(FormatTemplate(collector, template_bytes.get(), value.get()) == counted);
  if (ascii) FUZZ_CHECK(utf8_collector.bytes == collector.bytes);
  FUZZ_CHECK(static_cast<std::int64_t>(collector.bytes.size()) == counter.bytes);
  FUZZ_CHECK(LineFeedsIn(collector.bytes) == counter.line_feeds);

  BytewiseSink bytewise;
  FUZZ_CHECK(FormatTemplate(bytewise, template_bytes.get(), value.get()) == counted);
  FUZZ_CHECK(bytewise.collected.bytes == collector.bytes);

  // The same template given by its length, in a block that ends right after
  // it: a look at the byte past the end would be an overflow.
  const auto span = std::make_unique<std::uint8_t[]>(template_size);
  if (template_size > 0) std::memcpy(span.get(), template_bytes.get(), template_size);
  CollectingSink span_collector;
  FUZZ_CHECK(FormatTemplateSpan(span_collector, span.get(), template_size, value.get()) == counted);
  FUZZ_CHECK(span_collector.bytes == collector.bytes);

  if (!collector.bytes.empty()) {
    FailingSink failing;
    failing.limit = static_cast<std::int64_t>(collector.bytes.size() / 2);
    FUZZ_CHECK(FormatTemplate(failing, template_bytes.get(), value.get()) == -1);
    FUZZ_CHECK(failing.accepted == collector.bytes.substr(0, collector.bytes.size() / 2));
    FUZZ_CHECK(failing.calls_after_refusal == 0);
  }

  if (std::memchr(template_bytes.get(), '%', template_size) == nullptr) {
    FUZZ_CHECK(counted == static_cast<std::int32_t>(template_size));
    FUZZ_CHECK(std::memcmp(collector.bytes.data(), template_bytes.get(), template_size) == 0);
  }
  return 0;
}
