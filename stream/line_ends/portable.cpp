// The portable form of the line-end loops: a byte at a time for the
// compaction and the look, memchr and memcpy for the staging. It runs everywhere, the
// lane forms finish with it, and the tests hold every other form to it.
#include <cstring>

#include "stream/line_ends/forms.h"
#include "stream/line_ends/scalar_steps.h"

bool CpuRunsLineEndsPortable() { return true; }

CompactedRun CompactLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                     std::uint8_t* out, std::uint8_t noted) {
  CompactionTally tally;
  for (;;) {
    MoveBytes(in, end, out, noted, tally);
    if (EndsCompaction(in, end)) return tally.StoppedAt(in, out);
    tally.line_feeds += TakeCarriageReturn(in, out);
  }
}

StagedRun StageLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                                const std::uint8_t* fill_end) {
  while (in != end && out < fill_end) {
    // Bytes other than LF stage one for one, so this many can be taken
    // before the pass is full; an LF within them still has room for its CR.
    const auto left = static_cast<std::size_t>(end - in);
    const auto room = static_cast<std::size_t>(fill_end - out);
    const std::size_t window = left < room ? left : room;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in, kLineFeed, window));
    const std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - in) : window;
    std::memcpy(out, in, run);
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

ScannedRun ScanLineEndsPortable(const std::uint8_t* in, const std::uint8_t* end,
                                std::uint8_t before, std::uint8_t noted) {
  ScannedRun run{};
  for (; in != end; before = *in++) {
    const std::uint8_t byte = *in;
    if (byte == kLineFeed) {
      ++(before == kCarriageReturn ? run.paired_line_feeds : run.lone_line_feeds);
    }
    run.noted = run.noted || byte == noted;
    run.end_mark = run.end_mark || byte == kEndMark;
    run.zero_byte = run.zero_byte || byte == kZeroByte;
  }
  return run;
}
