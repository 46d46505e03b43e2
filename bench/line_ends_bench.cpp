// Throughput of every line-end form in the table (stream/line_ends/forms.h)
// that this processor runs: the read's look at the bytes as they lie and
// the writer's staging, on 10 MB of CR LF lines, of LF lines and of blank
// CR LF lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/roles/io_tuning.h"
#include "stream/line_ends/forms.h"

namespace {

constexpr std::size_t kSize = 10 * 1000 * 1000;

std::string Lines(const std::string& line) {
  std::string text;
  while (text.size() < kSize) text += line;
  return text;
}

struct Shape {
  const char* name;
  std::string text;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"crlf", Lines("key = a value of some length, as configuration files have\r\n")},
      {"lf", Lines("key = a value of some length, as configuration files have\n")},
      {"blank-crlf", Lines("\r\n")},
  };
  return shapes;
}

// In stretches of the read's, each looked at as the read looks at it.
void Scan(benchmark::State& state, const LineEndForm& form, const Shape& shape) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(shape.text.data());
  const std::uint8_t* const end = bytes + shape.text.size();
  for (auto _ : state) {
    for (const std::uint8_t* at = bytes; at < end; at += kFileFormStretch) {
      const std::uint8_t* const stop =
          static_cast<std::size_t>(end - at) < kFileFormStretch ? end : at + kFileFormStretch;
      benchmark::DoNotOptimize(form.scan(at, stop, at == bytes ? 0 : at[-1]));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shape.text.size()));
}

// In passes of a staging area of 5120 bytes.
void Stage(benchmark::State& state, const LineEndForm& form, const Shape& shape) {
  constexpr std::size_t kFill = 5119;
  std::vector<std::uint8_t> staging(kFill + 1 + kStagingSlack);
  const auto* source = reinterpret_cast<const std::uint8_t*>(shape.text.data());
  for (auto _ : state) {
    for (const std::uint8_t* in = source; in != source + shape.text.size();) {
      in = form.stage(in, source + shape.text.size(), staging.data(), staging.data() + kFill).in;
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shape.text.size()));
}

const bool kRegistered = [] {
  for (const LineEndForm& form : LineEndForms()) {
    if (!LineEndFormRuns(form)) continue;
    for (const Shape& shape : Shapes()) {
      const std::string suffix = std::string("/") + form.name + "/" + shape.name;
      benchmark::RegisterBenchmark(("Scan" + suffix).c_str(), Scan, form, shape);
      benchmark::RegisterBenchmark(("Stage" + suffix).c_str(), Stage, form, shape);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
