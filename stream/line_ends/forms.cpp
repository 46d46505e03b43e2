// The table of the forms built (the rows of forms.h whose switch is 1), the
// choice of the one the plain names run, and the plain names themselves.
#include "stream/line_ends/forms.h"

namespace {

// A row's text where its switch is 1, nothing where it is 0.
#define FT_IF_BUILT(built, ...) FT_IF_BUILT_SWITCH(built, __VA_ARGS__)
#define FT_IF_BUILT_SWITCH(built, ...) FT_IF_BUILT_##built(__VA_ARGS__)
#define FT_IF_BUILT_0(...)
#define FT_IF_BUILT_1(...) __VA_ARGS__

// What the rows say of each other, checked as the table is compiled: the
// form that takes a built form's leftovers is built too (CMake refuses such
// a FT_LINE_END_LANES before this), and its notes reach no further.
#define FT_ROW_FACTS(built, name, Suffix, reach, Leftovers, processors) \
  constexpr bool kBuilt##Suffix = built;                                \
  constexpr std::ptrdiff_t kReach##Suffix = reach;
FT_LINE_END_FORM_ROWS(FT_ROW_FACTS)
#define FT_CHECK_LEFTOVERS(built, name, Suffix, reach, Leftovers, processors)       \
  static_assert(!kBuilt##Suffix || kBuilt##Leftovers,                               \
                "the " name " form hands its leftovers to a form the build lacks"); \
  static_assert(kReach##Suffix >= kReach##Leftovers,                                \
                "the " name " form's notes must reach as far as its leftovers' form's");
FT_LINE_END_FORM_ROWS(FT_CHECK_LEFTOVERS)

// Whether the processor runs a built form and the forms its leftovers pass
// through, down to the portable one, which names itself.
#define FT_DECLARE_RUNS_HERE(built, name, Suffix, reach, Leftovers, processors) \
  FT_IF_BUILT(built, bool RunsHere##Suffix();)
#define FT_DEFINE_RUNS_HERE(built, name, Suffix, reach, Leftovers, processors)                     \
  FT_IF_BUILT(                                                                                     \
      built, bool RunsHere##Suffix() {                                                             \
        if (!CpuRunsLineEnds##Suffix()) return false;                                              \
        return std::string_view(#Suffix) == std::string_view(#Leftovers) || RunsHere##Leftovers(); \
      })
FT_LINE_END_FORM_ROWS(FT_DECLARE_RUNS_HERE)
FT_LINE_END_FORM_ROWS(FT_DEFINE_RUNS_HERE)

#define FT_TABLE_ENTRY(built, name, Suffix, reach, Leftovers, processors)                         \
  FT_IF_BUILT(built,                                                                              \
              LineEndForm{name, RunsHere##Suffix, CompactLineEnds##Suffix, StageLineEnds##Suffix, \
                          reach}, )

constexpr LineEndForm kFormsBuilt[] = {FT_LINE_END_FORM_ROWS(FT_TABLE_ENTRY)};

#undef FT_TABLE_ENTRY
#undef FT_DEFINE_RUNS_HERE
#undef FT_DECLARE_RUNS_HERE
#undef FT_CHECK_LEFTOVERS
#undef FT_ROW_FACTS
#undef FT_IF_BUILT_1
#undef FT_IF_BUILT_0
#undef FT_IF_BUILT_SWITCH
#undef FT_IF_BUILT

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
    const auto unit = static_cast<std::uint32_t>(setting[length]);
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
