// Texts for the look at units as they lie (ScanLineEnds) where its vectors
// are easiest to get wrong, written once over the unit (a std::string of
// bytes, a std::u16string of 16-bit units) for the tests of both widths:
// LFs in the same lane of a long run of vectors, which the lanes' running
// counts must not let wrap, and a rare unit (a 1A, a zero unit, a `%`) at
// the edges of the vectors, which the look at a vector part that
// held one must reach. Each is held to the model's scan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "stream/file_form.h"
#include "stream/line_ends/line_ends.h"
#include "tests/support/text_model.h"

// The forms' vectors in bytes: 16 (SSE2, NEON) and 32 (AVX2). The look's vectors start at a text's
// second unit.
inline constexpr std::size_t kScanVectorBytes[] = {16, 32};

// A read's stretch in units, the most one look is handed at a time.
template <class Text>
constexpr std::size_t kScanStretchUnits = kFileFormStretch / sizeof(typename Text::value_type);

// What the look found against what the model finds.
inline ::testing::AssertionResult ScannedAsTheModelScans(const ScannedRun& got,
                                                         const ModelScanned& want) {
  if (got.lone_line_feeds == want.lone_line_feeds &&
      got.paired_line_feeds == want.paired_line_feeds && got.percent == want.noted &&
      got.end_mark == want.end_mark && got.zero_byte == want.zero_byte) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "lone LFs " << got.lone_line_feeds << " (model " << want.lone_line_feeds
         << "), paired LFs " << got.paired_line_feeds << " (model " << want.paired_line_feeds
         << "), `%` " << got.percent << " (" << want.noted << "), 1A " << got.end_mark << " ("
         << want.end_mark << "), zero unit " << got.zero_byte << " (" << want.zero_byte << ")";
}

// Which line-end patterns a run of vectors is made of.
enum class LanePatterns : std::uint8_t {
  Every,
  LineFeedsOnly,  // the one that puts an LF in every lane
};

// Calls check(name, text) for each text of plain units that holds a run of
// as many vectors as each of `vector_counts`, at each vector width, of a
// line-end pattern repeated: each pattern is as long as the narrowest
// vector, so that its LFs lie in the same lanes of every vector of the run
// at every width. The run lies at the start of a read's stretch, in its
// middle (where a vector starts after a power of two of them) and at its
// end; a run too long for half a stretch lies in a text of as many
// stretches, a power of two, as hold it twice.
template <class Text, class Check>
void ForEachSameLaneRun(std::initializer_list<std::size_t> vector_counts, LanePatterns which,
                        const Check& check) {
  using Unit = typename Text::value_type;
  constexpr std::size_t kPeriod = kScanVectorBytes[0] / sizeof(Unit);
  const Unit x = 'x';
  const Unit cr = kModelCarriageReturn;
  const Unit lf = kModelLineFeed;
  Text lf_lines(kPeriod - 1, x);
  lf_lines += lf;
  Text lone_among_pairs(kPeriod - 4, x);
  lone_among_pairs += {cr, lf, x, lf};
  const struct {
    const char* name;
    Text pattern;
    bool every_lane;
  } patterns[] = {
      {"LfLines", lf_lines, false},                   // one lone LF a lane
      {"LoneLfsAmongCrLf", lone_among_pairs, false},  // a paired and a lone LF a lane
      {"LineFeedsOnly", Text(kPeriod, lf), true},     // every lane, so a word's lanes add up
  };
  for (const std::size_t vector_bytes : kScanVectorBytes) {
    const std::size_t width = vector_bytes / sizeof(Unit);
    for (const std::size_t vectors : vector_counts) {
      const std::size_t run = vectors * width;
      std::size_t size = kScanStretchUnits<Text>;
      while (run > size / 2) size *= 2;
      for (const auto& pattern : patterns) {
        if (which == LanePatterns::LineFeedsOnly && !pattern.every_lane) continue;
        Text runs;
        while (runs.size() < run) runs += pattern.pattern;
        const struct {
          const char* name;
          std::size_t at;
        } places[] = {{"start", 0}, {"middle", size / 2}, {"end", size - run}};
        for (const auto& place : places) {
          Text text(size, x);
          std::copy(runs.begin(), runs.end(), text.begin() + static_cast<std::ptrdiff_t>(place.at));
          check(std::string(pattern.name) + " in lane after lane of " + std::to_string(vectors) +
                    " vectors of " + std::to_string(width) + " units at the " + place.name +
                    " of " + std::to_string(size) + " units",
                text);
        }
      }
    }
  }
}

// The places of a text of `size` units where a rare unit tests the edges
// of the look's vectors at every width: the first, the second to last and
// the last unit of the vector part's first and last vectors, the unit after
// it, and the text's first and last two units; and `also`, where they lie
// within the text.
inline std::vector<std::size_t> RareUnitPlaces(std::size_t size, std::size_t unit_bytes,
                                               const std::vector<std::size_t>& also = {}) {
  std::vector<std::size_t> places;
  const auto add = [&](std::size_t at) {
    if (at < size && std::find(places.begin(), places.end(), at) == places.end()) {
      places.push_back(at);
    }
  };
  add(0);
  add(size - 2);
  add(size - 1);
  for (const std::size_t at : also) add(at);
  for (const std::size_t vector_bytes : kScanVectorBytes) {
    const std::size_t width = vector_bytes / unit_bytes;
    const std::size_t vectors = size > width ? (size - 1) / width : 0;
    if (vectors == 0) continue;
    const std::size_t last = vectors * width;  // the vector part's last unit
    for (const std::size_t at :
         {std::size_t{1}, width - 1, width, last - width + 1, last - 1, last, last + 1}) {
      add(at);
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

// The sizes of the plain texts that the rare units are put in: the 64
// bytes of two AVX2 vectors, a text whose vector part runs to its last unit
// at every width (1 + 20 vectors of 32 bytes), a few hundred units, and a
// whole stretch of the read.
template <class Text>
std::vector<std::size_t> RareUnitTextSizes() {
  return {64, 641, 700, kScanStretchUnits<Text>};
}
