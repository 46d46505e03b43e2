// Throughput of every line-end form in the table (stream/line_ends/forms.h)
// that this processor runs: the read's compaction and the write's staging
// on 10 MB of CR LF lines, of LF lines and of blank CR LF lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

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

void Compact(benchmark::State& state, const LineEndForm& form, const Shape& shape) {
  std::vector<std::uint8_t> block(shape.text.size());
  for (auto _ : state) {
    state.PauseTiming();
    block.assign(shape.text.begin(), shape.text.end());
    state.ResumeTiming();
    // The byte the fill notes, so that the rare bytes' row is the fill's.
    benchmark::DoNotOptimize(
        form.compact(block.data(), block.data() + block.size(), block.data(), '%'));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shape.text.size()));
}

// In passes of the stream's staging area, as the writing pass stages.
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
      benchmark::RegisterBenchmark(("Compact" + suffix).c_str(), Compact, form, shape);
      benchmark::RegisterBenchmark(("Stage" + suffix).c_str(), Stage, form, shape);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
