// ScanTemplate: reads a template as literal runs and directives, and hands
// each to a visitor: the one reading of the template language that the
// writer and the report's place of a refusal share.
//
// The code unit is a template parameter. Every unit that can belong to a
// directive lies below 0x80, so a wider unit reads the same way: one from
// 0x80 up is literal text, whatever its low byte.
//
// Visitor concept (each call returns FormatError::None to go on; any other
// error stops the scan there, and becomes the stop's cause):
//   FormatError Literal(const Unit* from, const Unit* to);        // from <= to
//   FormatError Directive(const ParsedDirective<Unit>& parsed);   // at its conversion letter
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "format/format_directive.h"
#include "text/find_unit.h"
#include "format/format_error.h"
#include "format/scan_table.h"

// Where a caller that found the template's `%` units as it read them knows
// they lie: none before offset `from`, none at `to` or beyond. Literal text
// outside is handed over without being searched. The default holds for
// every template.
// A caller that kept the places themselves passes them too: `places` holds
// the offset of every `%` below `places_to`, in order (`place_count` of
// them), and the scan takes them from there instead of searching; from
// `places_to` on it searches, within the bounds.
struct PercentBounds {
  std::size_t from = 0;
  std::size_t to = std::numeric_limits<std::size_t>::max();
  const std::int32_t* places = nullptr;
  std::size_t place_count = 0;
  std::size_t places_to = 0;
};

// A long literal run is handed over in windows of this many units, each
// right after it was searched, while its units are still in the cache.
inline constexpr std::ptrdiff_t kLiteralWindow = std::ptrdiff_t{256} << 10;

// Returned by ReadSizeLetter when an `I` turns out to be plain text.
inline constexpr std::int32_t kSizeLetterIsText = -1;

// A directive read up to its conversion letter.
template <class Unit>
struct ParsedDirective {
  FormatDirective directive;
  const Unit* begin = nullptr;  // its `%`
  const Unit* end = nullptr;    // just past its conversion letter
};

// Where and why a scan ended before the template's end; `error` None: it
// read the whole template.
template <class Unit>
struct ScanStop {
  FormatError error = FormatError::None;
  const Unit* first = nullptr;  // the literal run's first unit, or the directive's `%`
  const Unit* last = nullptr;   // the unit read last: the run's first one, or the directive's
  // Just past the directive as it is written: past `last`, but where a `*`
  // stopped the scan, past every unit after it that can belong to a
  // directive, up to its conversion letter.
  const Unit* written_end = nullptr;
};

// Where the literal runs end: the template's end, the units between which
// its `%` units lie, and the places kept of those before `places_to`, the
// next to look at first.
template <class Unit>
struct LiteralSearch {
  const Unit* units = nullptr;
  const Unit* end = nullptr;
  const Unit* percents_from = nullptr;
  const Unit* percents_to = nullptr;
  const std::int32_t* place = nullptr;
  const std::int32_t* places_end = nullptr;
  const Unit* places_to = nullptr;
};

template <class Unit>
LiteralSearch<Unit> LiteralSearchOf(const Unit* units, std::size_t size, PercentBounds percents) {
  const std::size_t places_to = percents.places != nullptr && percents.places_to < size
                                    ? percents.places_to
                                    : (percents.places != nullptr ? size : 0);
  return LiteralSearch<Unit>{
      units,
      units + size,
      units + (percents.from < size ? percents.from : size),
      units + (percents.to < size ? percents.to : size),
      percents.places,
      percents.places + (percents.places != nullptr ? percents.place_count : 0),
      units + places_to};
}

// The scanner's class of a unit: below 0x80 the table's, from there on Other.
template <class Unit>
constexpr CharClass UnitClass(Unit unit) {
  const auto code = static_cast<std::uint32_t>(unit);
  return code < 0x80 ? ClassOf(static_cast<std::uint8_t>(code)) : CharClass::Other;
}

// The first `%` from `from` up to `to`, else `none`: memchr for bytes, eight
// units at a time for 16-bit units.
template <class Unit>
const Unit* FindDirectiveStart(const Unit* from, const Unit* to, const Unit* none) {
  const Unit* const found = FindUnit(from, to, static_cast<Unit>(kDirectiveStart));
  return found != nullptr ? found : none;
}

// The first `%` from `look` up to `window_end` that the bounds let lie there,
// else `window_end`: below `places_to` the next place kept, from there on
// found by a search. The places are taken in order, as `look` only grows.
template <class Unit>
const Unit* LiteralRunEnd(LiteralSearch<Unit>& search, const Unit* look, const Unit* window_end) {
  if (look < search.places_to) {
    while (search.place != search.places_end && search.units + *search.place < look) ++search.place;
    if (search.place != search.places_end && search.units + *search.place < window_end) {
      return search.units + *search.place;
    }
    if (window_end <= search.places_to) return window_end;
    look = search.places_to;
  }
  const Unit* const look_from = look > search.percents_from ? look : search.percents_from;
  const Unit* const look_to = window_end < search.percents_to ? window_end : search.percents_to;
  return look_from < look_to ? FindDirectiveStart(look_from, look_to, window_end) : window_end;
}

// Hands `first` and every unit after it up to the next `%` or the end to the
// visitor: once in Literal, only a `%` leaves it. A long run that is
// searched goes in windows; where one ends just before a `%`, the next is
// empty. Returns where
// scanning resumes, or null when the visitor stopped it, with its cause in
// `error`.
template <class Unit, class Visitor>
const Unit* ScanLiteralRun(LiteralSearch<Unit>& search, const Unit* first, Visitor& visitor,
                           FormatError& error) {
  const Unit* from = first;
  const Unit* look = first + 1;
  for (;;) {
    // Past the last `%` nothing is searched: the rest goes in one run.
    const Unit* const window_end = look < search.percents_to && search.end - look > kLiteralWindow
                                       ? look + kLiteralWindow
                                       : search.end;
    const Unit* const stop = LiteralRunEnd(search, look, window_end);
    error = visitor.Literal(from, stop);
    if (error != FormatError::None) return nullptr;
    if (stop != window_end || stop == search.end) return stop;
    from = stop;
    look = stop;
  }
}

// Applies the size letter at `letter`. Returns how many of the following
// units it took as well (0..2), or kSizeLetterIsText for an `I` that is not
// followed by 64, 32 or an integer conversion letter.
template <class Unit>
std::int32_t ReadSizeLetter(FormatDirective& directive, const Unit* letter, const Unit* end) {
  const std::ptrdiff_t following = end - letter - 1;
  switch (*letter) {
    case 'h':
      directive.short_size = true;
      return 0;
    case 'l':
      if (following >= 1 && letter[1] == 'l') {
        directive.long_long_size = true;
        return 1;
      }
      directive.long_size = true;
      return 0;
    case 'w':
      directive.wide_size = true;
      return 0;
    case 'I':
      directive.size_64 = true;
      if (following >= 2 && letter[1] == '6' && letter[2] == '4') {
        return 2;
      }
      if (following >= 2 && letter[1] == '3' && letter[2] == '2') {
        directive.size_64 = false;
        return 2;
      }
      if (following >= 1) {
        switch (letter[1]) {
          case 'd':
          case 'i':
          case 'o':
          case 'u':
          case 'x':
          case 'X':
            return 0;
          default:
            break;
        }
      }
      return kSizeLetterIsText;
    default:  // F, L, N
      return 0;
  }
}

// Just past the directive as written, from the unit after a `*` on: every
// unit that can belong to a directive, up to and with its conversion letter.
template <class Unit>
const Unit* WrittenDirectiveEnd(const Unit* at, const Unit* end) {
  for (; at < end; ++at) {
    const CharClass unit_class = UnitClass(*at);
    if (unit_class == CharClass::ConversionLetter) return at + 1;
    if (unit_class == CharClass::Percent || unit_class == CharClass::Other) return at;
  }
  return end;
}

// A `*` would take the width or precision from an argument that does not
// exist: the scan ends at it.
template <class Unit>
ScanStop<Unit> StarStop(FormatError error, const ParsedDirective<Unit>& parsed, const Unit* star,
                        const Unit* end) {
  return ScanStop<Unit>{error, parsed.begin, star, WrittenDirectiveEnd(star + 1, end)};
}

// The conversion letter ends the directive, which goes to the visitor.
template <class Unit, class Visitor>
FormatError ReadConversion(ParsedDirective<Unit>& parsed, const Unit* letter, Visitor& visitor) {
  parsed.directive.conversion = static_cast<std::uint8_t>(*letter);
  parsed.directive.text_kind = StringTextKind(parsed.directive);
  parsed.end = letter + 1;
  return visitor.Directive(parsed);
}

// Reads the `size` units at `units` (no zero unit among them) as literal
// runs and directives for `visitor`, searching for `%` only within
// `percents`. A directive that a unit breaks off is dropped, and that unit
// starts a literal run.
template <class Unit, class Visitor>
ScanStop<Unit> ScanTemplate(const Unit* units, std::size_t size, PercentBounds percents,
                            Visitor& visitor) {
  LiteralSearch<Unit> search = LiteralSearchOf(units, size, percents);
  ParsedDirective<Unit> parsed;
  ScanState state = ScanState::Literal;
  for (const Unit* at = units; at < search.end;) {
    const ScanState next = NextState(state, UnitClass(*at));
    switch (next) {
      case ScanState::Percent:
        parsed = ParsedDirective<Unit>{FormatDirective{}, at};
        break;
      case ScanState::Flags:
        AddFlag(parsed.directive, static_cast<std::uint8_t>(*at));
        break;
      case ScanState::Width:
        if (*at == '*') return StarStop(FormatError::StarWidth, parsed, at, search.end);
        parsed.directive.width =
            AppendDigit(parsed.directive.width, static_cast<std::uint8_t>(*at));
        break;
      case ScanState::Dot:
        parsed.directive.precision = 0;
        break;
      case ScanState::Precision:
        if (*at == '*') return StarStop(FormatError::StarPrecision, parsed, at, search.end);
        parsed.directive.precision =
            AppendDigit(parsed.directive.precision, static_cast<std::uint8_t>(*at));
        break;
      case ScanState::Size: {
        const std::int32_t taken = ReadSizeLetter(parsed.directive, at, search.end);
        if (taken != kSizeLetterIsText) {
          at += taken;
          break;
        }
        [[fallthrough]];  // the `I` is text, and the directive dropped
      }
      case ScanState::Literal: {
        FormatError error = FormatError::None;
        const Unit* const resume = ScanLiteralRun(search, at, visitor, error);
        if (resume == nullptr) return ScanStop<Unit>{error, at, at, at + 1};
        at = resume;
        state = ScanState::Literal;
        continue;
      }
      case ScanState::Conversion: {
        const FormatError error = ReadConversion(parsed, at, visitor);
        if (error != FormatError::None) return ScanStop<Unit>{error, parsed.begin, at, at + 1};
        break;
      }
    }
    state = next;
    ++at;
  }
  return ScanStop<Unit>{};
}
