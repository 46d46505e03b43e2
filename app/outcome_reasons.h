// One way from a cause to its reason: each layer below app/ ends its steps
// with an outcome of its own (the open's OpenError, the read's
// ReadCoverage, the formatter's FormatError, the cut's CutResult), and this
// table maps every outcome of every layer to the reason the run gives and
// the detail that goes with it. A new outcome is one row here; the table
// is checked whole at compile time and by outcome_reasons_test.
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
};

inline constexpr OutcomeRow kOutcomeReasons[] = {
    // The open (stream/open_file.h). A UTF-16 file's mark and length are
    // checked within it (stream/byte_order_mark.h) and come here as the
    // open's own refusals; a failed look at them is NotOpened.
    {OutcomeOf(OpenError::None), Reason::Filled, OpenStep::Open},
    {OutcomeOf(OpenError::NoPath), Reason::Open, OpenStep::EmptyName},
    {OutcomeOf(OpenError::NotOpened), Reason::Open, OpenStep::Open},
    {OutcomeOf(OpenError::UnknownType), Reason::Open, OpenStep::Open},
    {OutcomeOf(OpenError::FillLockBusy), Reason::LockWait, OpenStep::Open},
    {OutcomeOf(OpenError::EndMark), Reason::Open, OpenStep::EndMark},
    {OutcomeOf(OpenError::NoByteOrderMark), Reason::NoByteOrderMark, OpenStep::Open},
    {OutcomeOf(OpenError::OddLength), Reason::OddLength, OpenStep::Open},
    // The read of the whole file (stream/text_read.h).
    {OutcomeOf(ReadCoverage::Whole), Reason::Filled, OpenStep::Open},
    {OutcomeOf(ReadCoverage::ReadFailed), Reason::ReadFailed, OpenStep::Open},
    {OutcomeOf(ReadCoverage::FileChanged), Reason::FileChanged, OpenStep::Open},
    {OutcomeOf(ReadCoverage::EndMark), Reason::EndMark, OpenStep::Open},
    {OutcomeOf(ReadCoverage::ZeroByte), Reason::ZeroByte, OpenStep::Open},
    // The dry run of the formatter (format/format_error.h): every stop is
    // the directive's but for a value it cannot write and an output too
    // long to count.
    {OutcomeOf(FormatError::None), Reason::Filled, OpenStep::Open},
    {OutcomeOf(FormatError::NoTemplate), Reason::Directive, OpenStep::Open},
    {OutcomeOf(FormatError::StarWidth), Reason::Directive, OpenStep::Open},
    {OutcomeOf(FormatError::StarPrecision), Reason::Directive, OpenStep::Open},
    {OutcomeOf(FormatError::SecondConversion), Reason::Directive, OpenStep::Open},
    {OutcomeOf(FormatError::OtherConversion), Reason::Directive, OpenStep::Open},
    {OutcomeOf(FormatError::WideUnit), Reason::ValueUnit, OpenStep::Open},
    {OutcomeOf(FormatError::OutputTooLong), Reason::OutputTooLarge, OpenStep::Open},
    {OutcomeOf(FormatError::SinkRefused), Reason::Directive, OpenStep::Open},
    // The cut to the output's length (stream/open_file.h); whether a failed
    // one refused the fill or damaged the file is the run's to say.
    {OutcomeOf(CutResult::Cut), Reason::Filled, OpenStep::Open},
    {OutcomeOf(CutResult::Untouched), Reason::CutFailed, OpenStep::Open},
    {OutcomeOf(CutResult::Failed), Reason::CutFailed, OpenStep::Open},
};

// The rows of `outcome`: exactly one for every outcome of every layer.
constexpr int RowsOf(Outcome outcome) {
  int rows = 0;
  for (const OutcomeRow& row : kOutcomeReasons) rows += row.outcome == outcome ? 1 : 0;
  return rows;
}

// Whether each outcome from the first value of its enum to `last` has one row.
template <class LayerOutcome>
constexpr bool EachHasOneRow(LayerOutcome last) {
  for (int value = 0; value <= static_cast<int>(last); ++value) {
    if (RowsOf(OutcomeOf(static_cast<LayerOutcome>(value))) != 1) return false;
  }
  return true;
}
static_assert(EachHasOneRow(kLastOpenError) && EachHasOneRow(kLastReadCoverage) &&
                  EachHasOneRow(kLastFormatError) && EachHasOneRow(kLastCutResult),
              "kOutcomeReasons has one row for every outcome of every layer");
static_assert(sizeof kOutcomeReasons / sizeof kOutcomeReasons[0] ==
                  static_cast<unsigned>(kLastOpenError) + static_cast<unsigned>(kLastReadCoverage) +
                      static_cast<unsigned>(kLastFormatError) +
                      static_cast<unsigned>(kLastCutResult) + 4,
              "kOutcomeReasons has no row for an outcome that no layer gives");

// The row of a layer's outcome.
template <class LayerOutcome>
constexpr const OutcomeRow& RowFor(LayerOutcome outcome) {
  for (const OutcomeRow& row : kOutcomeReasons) {
    if (row.outcome == OutcomeOf(outcome)) return row;
  }
  return kOutcomeReasons[0];  // not reached: every outcome has its row
}
