// The table of the forms built (the rows of forms.h whose switch is 1), the
// choice of the one the plain names run, and the plain names themselves.
#include "stream/line_ends/forms.h"

namespace {

// A row of forms.h as a table entry, or nothing where its switch is 0.
#define FT_ROW_IF(built, entry) FT_ROW_IF_SWITCH(built, entry)
#define FT_ROW_IF_SWITCH(built, entry) FT_ROW_IF_##built(entry)
#define FT_ROW_IF_0(entry)
#define FT_ROW_IF_1(entry) entry,
#define FT_TABLE_ENTRY(built, name, Suffix, reach)                                      \
  FT_ROW_IF(built, (LineEndForm{name, CpuRunsLineEnds##Suffix, CompactLineEnds##Suffix, \
                                StageLineEnds##Suffix, reach}))

constexpr LineEndForm kFormsBuilt[] = {FT_LINE_END_FORM_ROWS(FT_TABLE_ENTRY)};

#undef FT_TABLE_ENTRY
#undef FT_ROW_IF_1
#undef FT_ROW_IF_0
#undef FT_ROW_IF_SWITCH
#undef FT_ROW_IF

// Chosen on the first call of a plain name, or forced before it.
const LineEndForm* form_in_use = nullptr;

const LineEndForm& FastestThatRuns() {
  for (const LineEndForm& form : kFormsBuilt) {
    if (form.cpu_runs()) return form;
  }
  return kFormsBuilt[std::size(kFormsBuilt) - 1];  // the portable one runs everywhere
}

}  // namespace

std::span<const LineEndForm> LineEndForms() { return kFormsBuilt; }

const LineEndForm& LineEndFormInUse() {
  if (form_in_use == nullptr) form_in_use = &FastestThatRuns();
  return *form_in_use;
}

bool ForceLineEndForm(std::string_view name) {
  for (const LineEndForm& form : kFormsBuilt) {
    if (name == form.name && form.cpu_runs()) {
      form_in_use = &form;
      return true;
    }
  }
  return false;
}

void ForceLineEndFormFromSetting(const PathChar* setting) {
  if (setting == nullptr) return;
  char name[16];
  std::size_t length = 0;
  for (; setting[length] != 0; ++length) {
    const std::uint32_t unit = PathUnit(setting[length]);
    // Longer than any form's name, or not ASCII: no form has that name.
    if (length == sizeof name || unit >= 0x80) return;
    name[length] = static_cast<char>(unit);
  }
  ForceLineEndForm(std::string_view(name, length));
}

CompactedRun CompactLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                             std::uint8_t noted) {
  return LineEndFormInUse().compact(in, end, out, noted);
}

StagedRun StageLineEnds(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                        const std::uint8_t* fill_end) {
  return LineEndFormInUse().stage(in, end, out, fill_end);
}
