// The table of the forms built (the rows of forms.h whose switch is 1), the
// choice of the one the plain names run, and the plain names themselves.
#include "stream/line_ends/forms.h"

#include <cstring>

#include "stream/line_ends/unit_forms.h"

namespace {

// What each row says, whether built or not, to check the rows against each
// other as the table is compiled.
struct RowFacts {
  std::string_view suffix;
  std::string_view leftovers;
  bool built;
};
#define FT_ROW_FACTS(built, name, Suffix, Leftovers, processors) \
  RowFacts{#Suffix, #Leftovers, built},
constexpr RowFacts kRows[] = {FT_LINE_END_FORM_ROWS(FT_ROW_FACTS)};
#undef FT_ROW_FACTS

// Every form hands its leftovers to itself (the portable form) or to a
// slower form, later in the table.
constexpr bool LeftoversComeLater() {
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    std::size_t taker = row;
    while (taker < std::size(kRows) && kRows[taker].suffix != kRows[row].leftovers) ++taker;
    if (taker == std::size(kRows)) return false;
  }
  return true;
}
static_assert(LeftoversComeLater(), "each form hands its leftovers to itself or to a later row");

// The forms built are one chain: each hands its leftovers to the next one
// built, the last (the portable one) to itself. CMake refuses a
// FT_LINE_END_LANES that is not such a chain before anything is compiled.
constexpr bool FormsBuiltAreOneChain() {
  const RowFacts* last = nullptr;
  for (const RowFacts& row : kRows) {
    if (!row.built) continue;
    if (last != nullptr && last->leftovers != row.suffix) return false;
    last = &row;
  }
  return last != nullptr && last->leftovers == last->suffix;
}
static_assert(FormsBuiltAreOneChain(),
              "every form built hands its leftovers to the next form built, the last to itself");

// A row as a table entry where its switch is 1, nothing where it is 0.
#define FT_ROW_IF(built, entry) FT_ROW_IF_SWITCH(built, entry)
#define FT_ROW_IF_SWITCH(built, entry) FT_ROW_IF_##built(entry)
#define FT_ROW_IF_0(entry)
#define FT_ROW_IF_1(entry) entry,
#define FT_TABLE_ENTRY(built, name, Suffix, Leftovers, processors)                    \
  FT_ROW_IF(built, (LineEndForm{name, CpuRunsLineEnds##Suffix, StageLineEnds##Suffix, \
                                ScanLineEnds##Suffix}))

constexpr LineEndForm kFormsBuilt[] = {FT_LINE_END_FORM_ROWS(FT_TABLE_ENTRY)};

#undef FT_TABLE_ENTRY

#define FT_UNIT_TABLE_ENTRY(built, name, Suffix) \
  FT_ROW_IF(built, (UnitLineEndForm{name, StageUnitLineEnds##Suffix, ScanUnitLineEnds##Suffix}))

constexpr UnitLineEndForm kUnitFormsBuilt[] = {FT_LINE_END_UNIT_FORM_ROWS(FT_UNIT_TABLE_ENTRY)};

#undef FT_UNIT_TABLE_ENTRY
#undef FT_ROW_IF_1
#undef FT_ROW_IF_0
#undef FT_ROW_IF_SWITCH
#undef FT_ROW_IF

// Chosen on the first call of a plain name, or forced before it.
const LineEndForm* form_in_use = nullptr;
// The 16-bit form for the byte form it was chosen for.
const LineEndForm* unit_form_chosen_for = nullptr;
const UnitLineEndForm* unit_form_in_use = nullptr;

// The first form from which on the processor has every form's instructions:
// the portable one at least, which runs everywhere. Since each form hands
// its leftovers to the next, the forms that run are this one and those
// after it.
const LineEndForm& FastestThatRuns() {
  std::size_t fastest = std::size(kFormsBuilt) - 1;
  while (fastest > 0 && kFormsBuilt[fastest - 1].cpu_runs()) --fastest;
  return kFormsBuilt[fastest];
}

}  // namespace

std::span<const LineEndForm> LineEndForms() { return kFormsBuilt; }

std::span<const UnitLineEndForm> UnitLineEndForms() { return kUnitFormsBuilt; }

const UnitLineEndForm& UnitLineEndFormInUse() {
  const LineEndForm& bytes = LineEndFormInUse();
  if (unit_form_chosen_for != &bytes) {
    // The forms are in the table's order: the first 16-bit form whose byte
    // form lies at or after the one in use. The portable form always does.
    for (const UnitLineEndForm& units : kUnitFormsBuilt) {
      const LineEndForm* row = &bytes;
      while (std::strcmp(row->name, units.name) != 0 &&
             row != &kFormsBuilt[std::size(kFormsBuilt) - 1])
        ++row;
      if (std::strcmp(row->name, units.name) == 0) {
        unit_form_in_use = &units;
        break;
      }
    }
    unit_form_chosen_for = &bytes;
  }
  return *unit_form_in_use;
}

const LineEndForm& LineEndFormInUse() {
  if (form_in_use == nullptr) form_in_use = &FastestThatRuns();
  return *form_in_use;
}

bool LineEndFormRuns(const LineEndForm& form) { return &form >= &FastestThatRuns(); }

bool ForceLineEndForm(std::string_view name) {
  for (const LineEndForm& form : kFormsBuilt) {
    if (name == form.name && LineEndFormRuns(form)) {
      form_in_use = &form;
      return true;
    }
  }
  return false;
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return LineEndFormInUse().stage(in, end, out, fill_end);
}

ScannedRun ScanLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t before) {
  return LineEndFormInUse().scan(in, end, before);
}

StagedRunOf<char16_t> StageLineEnds(const char16_t* in, const char16_t* end, char16_t* out,
                                    const char16_t* fill_end) {
  return UnitLineEndFormInUse().stage(in, end, out, fill_end);
}

ScannedRun ScanLineEnds(const char16_t* in, const char16_t* end, char16_t before) {
  return UnitLineEndFormInUse().scan(in, end, before);
}
