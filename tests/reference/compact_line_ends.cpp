/*
 * Implements both overloads of CompactLineEnds through one template, so the byte and 16-bit
 * versions follow the same rules. Units are copied forward with each CR LF folded to LF, and the
 * copy stops at end, a 1A, or a CR with nothing after it. One pass counts the LFs, notes any zero
 * unit and records the span of the noted unit.
 */
#include "tests/reference/compact_line_ends.h"

#include "stream/line_ends/line_ends.h"

namespace {

template <class Unit>
CompactedRunOf<Unit> Compact(const Unit* in, const Unit* end, Unit* out, Unit noted) {
  CompactedRunOf<Unit> run{end, out, 0, false, nullptr, nullptr};
  for (;;) {
    for (; in != end && *in != kCarriageReturn && *in != kEndMark; ++in, ++out) {
      run.line_feeds += *in == kLineFeed ? 1 : 0;
      run.zero_byte = run.zero_byte || *in == kZeroByte;
      if (*in == noted) {
        if (run.noted_from == nullptr) run.noted_from = out;
        run.noted_to = out + 1;
      }
      *out = *in;
    }
    // The copy stops before a trailing CR so the caller can look past `end` for its partner. For
    // example, in "a\r" the stop lands on the CR and out sits just past 'a'.
    if (in == end || *in == kEndMark || in + 1 == end) {
      run.stop = in;
      run.out = out;
      return run;
    }
    // A CR with a unit after it: a CR LF pair gives its LF, a lone CR stays.
    const bool pair = in[1] == kLineFeed;
    *out++ = pair ? Unit{kLineFeed} : Unit{kCarriageReturn};
    in += pair ? 2 : 1;
    run.line_feeds += pair ? 1 : 0;
  }
}

}  // namespace

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             std::uint8_t noted) {
  return Compact(in, end, out, noted);
}

CompactedRunOf<char16_t> CompactLineEnds(const char16_t* in, const char16_t* end, char16_t* out,
                                         char16_t noted) {
  return Compact(in, end, out, noted);
}
