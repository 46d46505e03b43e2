// Throughput of FormatTemplate on a large config-style template, into a sink
// that only counts and into one that copies into a preallocated buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/counting_sink.h"
#include "format/format_template.h"

namespace {

constexpr std::size_t kTemplateSize = std::size_t{64} << 20;
constexpr char16_t kValue[] = u"alpha-beta-gamma-delta";

// Lines of key = value text. One line holds the `%ls` that takes the value;
// every `percent_every`-th line holds a `%%` so that the scanner leaves its
// literal runs now and then.
std::vector<std::uint8_t> MakeTemplate(int percent_every) {
  std::string text;
  text.reserve(kTemplateSize + 128);
  for (int line = 0; text.size() < kTemplateSize; ++line) {
    text += "setting_";
    text += std::to_string(line);
    if (line == 1000) {
      text += " = %ls\n";
    } else if (line % percent_every == 0) {
      text += " = 50%% of the pool, path /var/lib/service/data\n";
    } else {
      text += " = a literal value with no directive, path /var/lib/service/data\n";
    }
  }
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Copies into a buffer sized beforehand, as a stream buffer would.
struct MemorySink {
  std::uint8_t* next = nullptr;

  bool Put(std::uint8_t byte) {
    *next++ = byte;
    return true;
  }
  bool PutRun(const std::uint8_t* run, std::int32_t size) {
    std::memcpy(next, run, static_cast<std::size_t>(size));
    next += size;
    return true;
  }
  bool PutRepeated(std::uint8_t byte, std::int32_t size) {
    std::memset(next, byte, static_cast<std::size_t>(size));
    next += size;
    return true;
  }
};

void BM_FormatIntoCountingSink(benchmark::State& state) {
  const auto template_bytes = MakeTemplate(static_cast<int>(state.range(0)));
  std::int64_t processed = 0;
  for (auto _ : state) {
    CountingSink sink;
    const std::int32_t count = FormatTemplate(sink, template_bytes.data(), kValue);
    benchmark::DoNotOptimize(sink.line_feeds);
    if (count < 0) {
      state.SkipWithError("formatting failed");
      return;
    }
    processed += count;
  }
  state.SetBytesProcessed(processed);
}

void BM_FormatIntoMemory(benchmark::State& state) {
  const auto template_bytes = MakeTemplate(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> output(template_bytes.size() + 4096);
  std::int64_t processed = 0;
  for (auto _ : state) {
    MemorySink sink{output.data()};
    const std::int32_t count = FormatTemplate(sink, template_bytes.data(), kValue);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
    if (count < 0) {
      state.SkipWithError("formatting failed");
      return;
    }
    processed += count;
  }
  state.SetBytesProcessed(processed);
}

// Argument: a `%%` on every Nth line (1000000: almost none; 1: every line).
BENCHMARK(BM_FormatIntoCountingSink)->Arg(1000000)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatIntoMemory)->Arg(1000000)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
