// One way from a cause to its reason: each layer below app/ ends its steps
// with an outcome of its own (the open's OpenError, the read's
// ReadCoverage, the formatter's FormatError, the cut's CutResult), and this
// table maps every outcome of every layer to the reason the run gives and
// the detail that goes with it. A new outcome is one row here, among its
// layer's in the order of its enum; the table is checked whole at compile
// time and by outcome_reasons_test.
#pragma once

#include <cstdint>

#include "app/fill_result.h"
#include "format/format_error.h"
#include "stream/open_file.h"
#include "stream/text_read.h"

// The layer an outcome comes from.
enum class OutcomeLayer : std::uint8_t { Open, Read, Format, Cut };

// One outcome of one layer.
struct Outcome {
  OutcomeLayer layer;
  std::uint8_t value;
  constexpr bool operator==(const Outcome&) const = default;
};

constexpr Outcome OutcomeOf(OpenError error) {
  return {OutcomeLayer::Open, static_cast<std::uint8_t>(error)};
}
constexpr Outcome OutcomeOf(ReadCoverage coverage) {
  return {OutcomeLayer::Read, static_cast<std::uint8_t>(coverage)};
}
constexpr Outcome OutcomeOf(FormatError error) {
  return {OutcomeLayer::Format, static_cast<std::uint8_t>(error)};
}
constexpr Outcome OutcomeOf(CutResult cut) {
  return {OutcomeLayer::Cut, static_cast<std::uint8_t>(cut)};
}

struct OutcomeRow {
  Outcome outcome;
  // The reason a run that stops on this outcome gives; Reason::Filled for
  // an outcome on which the run goes on.
  Reason reason;
  // Reason::Open: which step of the open failed, which picks its words.
  OpenStep open_step;
  // The unit that the layer stopped at has a place in the template (line
  // and column) that the report gives.
  bool placed;
};

inline constexpr OutcomeRow kOutcomeReasons[] = {
    // The open (stream/open_file.h). A UTF-16 file's mark and length are
    // checked within it (stream/byte_order_mark.h) and come here as the
    // open's own refusals; a failed look at them is NotOpened.
    {OutcomeOf(OpenError::None), Reason::Filled, OpenStep::Open, false},
    {OutcomeOf(OpenError::NoPath), Reason::Open, OpenStep::EmptyName, false},
    {OutcomeOf(OpenError::NotOpened), Reason::Open, OpenStep::Open, false},
    {OutcomeOf(OpenError::UnknownType), Reason::Open, OpenStep::Open, false},
    {OutcomeOf(OpenError::FillLockBusy), Reason::LockWait, OpenStep::Open, false},
    {OutcomeOf(OpenError::EndMark), Reason::Open, OpenStep::EndMark, false},
    {OutcomeOf(OpenError::NoByteOrderMark), Reason::NoByteOrderMark, OpenStep::Open, false},
    {OutcomeOf(OpenError::OddLength), Reason::OddLength, OpenStep::Open, false},
    // The read of the whole file (stream/text_read.h).
    {OutcomeOf(ReadCoverage::Whole), Reason::Filled, OpenStep::Open, false},
    {OutcomeOf(ReadCoverage::ReadFailed), Reason::ReadFailed, OpenStep::Open, false},
    {OutcomeOf(ReadCoverage::FileChanged), Reason::FileChanged, OpenStep::Open, false},
    {OutcomeOf(ReadCoverage::EndMark), Reason::EndMark, OpenStep::Open, true},
    {OutcomeOf(ReadCoverage::ZeroByte), Reason::ZeroByte, OpenStep::Open, true},
    // The dry run of the formatter (format/format_error.h): every stop is
    // the directive's but for a value it cannot write and an output too
    // long to count.
    {OutcomeOf(FormatError::None), Reason::Filled, OpenStep::Open, false},
    {OutcomeOf(FormatError::NoTemplate), Reason::Directive, OpenStep::Open, true},
    {OutcomeOf(FormatError::StarWidth), Reason::Directive, OpenStep::Open, true},
    {OutcomeOf(FormatError::StarPrecision), Reason::Directive, OpenStep::Open, true},
    {OutcomeOf(FormatError::SecondConversion), Reason::Directive, OpenStep::Open, true},
    {OutcomeOf(FormatError::OtherConversion), Reason::Directive, OpenStep::Open, true},
    {OutcomeOf(FormatError::WideUnit), Reason::ValueUnit, OpenStep::Open, true},
    {OutcomeOf(FormatError::OutputTooLong), Reason::OutputTooLarge, OpenStep::Open, true},
    {OutcomeOf(FormatError::SinkRefused), Reason::Directive, OpenStep::Open, true},
    // The cut to the output's length (stream/open_file.h); whether a failed
    // one refused the fill or damaged the file is the run's to say.
    {OutcomeOf(CutResult::Cut), Reason::Filled, OpenStep::Open, false},
    {OutcomeOf(CutResult::Untouched), Reason::CutFailed, OpenStep::Open, false},
    {OutcomeOf(CutResult::Failed), Reason::CutFailed, OpenStep::Open, false},
};

inline constexpr int kOutcomeRows = sizeof kOutcomeReasons / sizeof kOutcomeReasons[0];

// The rows of `outcome`: exactly one for every outcome of every layer.
constexpr int RowsOf(Outcome outcome) {
  int rows = 0;
  for (const OutcomeRow& row : kOutcomeReasons) rows += row.outcome == outcome ? 1 : 0;
  return rows;
}

// Where the rows of `layer` begin.
constexpr int FirstRowOf(OutcomeLayer layer) {
  int at = 0;
  while (at < kOutcomeRows && kOutcomeReasons[at].outcome.layer != layer) ++at;
  return at;
}

// Whether the layer whose last outcome is `last` has its rows together, one
// for each outcome in the order of its enum, so that an outcome's row lies
// at its value past the layer's first.
template <class LayerOutcome>
constexpr bool LayerInOrder(LayerOutcome last) {
  const int first = FirstRowOf(OutcomeOf(last).layer);
  for (int value = 0; value <= static_cast<int>(last); ++value) {
    if (first + value >= kOutcomeRows ||
        !(kOutcomeReasons[first + value].outcome == OutcomeOf(static_cast<LayerOutcome>(value)))) {
      return false;
    }
  }
  return true;
}
static_assert(LayerInOrder(kLastOpenError) && LayerInOrder(kLastReadCoverage) &&
                  LayerInOrder(kLastFormatError) && LayerInOrder(kLastCutResult),
              "kOutcomeReasons has one row for every outcome of every layer, in the enum's order");
static_assert(kOutcomeRows ==
                  static_cast<int>(kLastOpenError) + static_cast<int>(kLastReadCoverage) +
                      static_cast<int>(kLastFormatError) + static_cast<int>(kLastCutResult) + 4,
              "kOutcomeReasons has no row for an outcome that no layer gives");

// What the run reads of a row, in one byte: the table itself, with its
// keys, is the compiler's, and the program holds only these (the Windows
// program has a size limit).
struct OutcomeCause {
  Reason reason : 5;
  OpenStep open_step : 2;
  bool placed : 1;
};
static_assert(sizeof(OutcomeCause) == 1 && static_cast<int>(kLastReason) < 32);

struct OutcomeCauses {
  OutcomeCause causes[kOutcomeRows];
};

constexpr OutcomeCauses CausesOfRows() {
  OutcomeCauses table{};
  for (int i = 0; i < kOutcomeRows; ++i) {
    const OutcomeRow& row = kOutcomeReasons[i];
    table.causes[i].reason = row.reason;
    table.causes[i].open_step = row.open_step;
    table.causes[i].placed = row.placed;
  }
  return table;
}
inline constexpr OutcomeCauses kOutcomeCauses = CausesOfRows();

// The reason and detail of a layer's outcome: its row's.
template <class LayerOutcome>
constexpr OutcomeCause RowFor(LayerOutcome outcome) {
  constexpr int first = FirstRowOf(OutcomeOf(LayerOutcome{}).layer);
  return kOutcomeCauses.causes[first + static_cast<int>(outcome)];
}
