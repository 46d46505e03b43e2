// The table from each layer's outcomes to the run's reasons.
#include "app/outcome_reasons.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each outcome of `LayerOutcome`, from its first value to `last`, has one
// row; the outcomes on which a run goes on (`goes_on`) give Filled, every
// other a reason that refuses, with the open's step only where the reason
// is the open's.
template <class LayerOutcome>
void CheckLayer(const char* layer, LayerOutcome last, LayerOutcome goes_on) {
  for (int value = 0; value <= static_cast<int>(last); ++value) {
    const auto outcome = static_cast<LayerOutcome>(value);
    SCOPED_TRACE(std::string(layer) + " outcome " + std::to_string(value));
    ASSERT_EQ(RowsOf(OutcomeOf(outcome)), 1);
    const OutcomeRow& keyed = kOutcomeReasons[FirstRowOf(OutcomeOf(outcome).layer) + value];
    EXPECT_TRUE(keyed.outcome == OutcomeOf(outcome));
    // What the run reads is the row's.
    const OutcomeCause row = RowFor(outcome);
    EXPECT_EQ(row.reason, keyed.reason);
    EXPECT_EQ(row.open_step, keyed.open_step);
    EXPECT_EQ(row.placed, keyed.placed);
    if (outcome == goes_on) {
      EXPECT_EQ(row.reason, Reason::Filled);
      continue;
    }
    EXPECT_NE(row.reason, Reason::Filled);
    EXPECT_TRUE(ReasonMayEndWith(row.reason, ExitStatus::Refused)) << ReasonName(row.reason);
    if (row.reason != Reason::Open) {
      EXPECT_EQ(row.open_step, OpenStep::Open);
    }
  }
}

TEST(OutcomeReasons, EveryOutcomeOfEveryLayerHasItsRow) {
  CheckLayer("open", kLastOpenError, OpenError::None);
  CheckLayer("read", kLastReadCoverage, ReadCoverage::Whole);
  CheckLayer("format", kLastFormatError, FormatError::None);
  CheckLayer("cut", kLastCutResult, CutResult::Cut);
}

// The outcomes whose reason the report words by a step of the open, a
// place in the template or a value's character.
TEST(OutcomeReasons, DetailsFollowTheCause) {
  EXPECT_EQ(RowFor(OpenError::NoPath).open_step, OpenStep::EmptyName);
  EXPECT_EQ(RowFor(OpenError::EndMark).open_step, OpenStep::EndMark);
  EXPECT_EQ(RowFor(OpenError::NotOpened).open_step, OpenStep::Open);
  EXPECT_TRUE(RowFor(ReadCoverage::EndMark).placed);
  EXPECT_TRUE(RowFor(ReadCoverage::ZeroByte).placed);
  EXPECT_FALSE(RowFor(ReadCoverage::ReadFailed).placed);
  EXPECT_FALSE(RowFor(ReadCoverage::FileChanged).placed);
  EXPECT_EQ(RowFor(FormatError::WideUnit).reason, Reason::ValueUnit);
  EXPECT_EQ(RowFor(FormatError::OutputTooLong).reason, Reason::OutputTooLarge);
}

}  // namespace
