// The portable form of the line-end loops: a unit at a time for the look,
// a search and a block copy for the staging,
// written once over the code unit. It runs everywhere, the lane forms
// finish with it, the 16-bit units of a UTF-16 file take it where a form
// has no 16-bit path, and the tests hold every other form to it.
#include <cstring>

#include "text/find_unit.h"
#include "stream/line_ends/forms.h"
#include "stream/line_ends/unit_forms.h"

namespace {

template <class Unit>
StagedRunOf<Unit> StagePortably(const Unit* in, const Unit* end, Unit* out, const Unit* fill_end) {
  while (in != end && out < fill_end) {
    // Units other than LF stage one for one, so this many can be taken
    // before the pass is full; an LF within them still has room for its CR.
    const auto left = static_cast<std::size_t>(end - in);
    const auto room = static_cast<std::size_t>(fill_end - out);
    const std::size_t window = left < room ? left : room;
    const Unit* const lf = FindUnit(in, in + window, Unit{kLineFeed});
    const std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - in) : window;
    std::memcpy(out, in, run * sizeof(Unit));
    out += run;
    in += run;
    if (lf == nullptr) break;  // the source or the pass has run out
    out[0] = kCarriageReturn;
    out[1] = kLineFeed;
    out += 2;
    ++in;
  }
  return {in, out};
}

template <class Unit>
ScannedRun ScanPortably(const Unit* in, const Unit* end, Unit before) {
  ScannedRun run{};
  for (; in != end; before = *in++) {
    const Unit unit = *in;
    if (unit == kLineFeed) {
      ++(before == kCarriageReturn ? run.paired_line_feeds : run.lone_line_feeds);
    }
    run.percent = run.percent || unit == kPercent;
    run.end_mark = run.end_mark || unit == kEndMark;
    run.zero_byte = run.zero_byte || unit == kZeroByte;
  }
  return run;
}

}  // namespace

bool CpuRunsLineEndsPortable() { return true; }

StagedRun StageLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                                const std::uint8_t* fill_end) {
  return StagePortably(in, end, out, fill_end);
}

ScannedRun ScanLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                std::uint8_t before) {
  return ScanPortably(in, end, before);
}

StagedRunOf<char16_t> StageUnitLineEndsPortable(const char16_t* in, const char16_t* end,
                                                char16_t* out, const char16_t* fill_end) {
  return StagePortably(in, end, out, fill_end);
}

ScannedRun ScanUnitLineEndsPortable(const char16_t* in, const char16_t* end, char16_t before) {
  return ScanPortably(in, end, before);
}
