#include "app/setting_table.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/encoding_setting.h"

bool ParseReportSetting(const PathChar* value, RunSettings& settings) {
  settings.report = value;
  return true;
}

bool ParseEncodingRow(const PathChar* value, RunSettings& settings) {
  return ParseEncodingSetting(value, settings.encoding);
}

bool ParseLineEndFormSetting(const PathChar* value, RunSettings&) {
  if (value == nullptr) return true;
  char name[16];
  std::size_t length = 0;
  for (; value[length] != 0; ++length) {
    const std::uint32_t unit = PathUnit(value[length]);
    // Longer than any form's name, or not ASCII: no form has that name.
    if (length == sizeof name || unit >= 0x80) return false;
    name[length] = static_cast<char>(unit);
  }
  return ForceLineEndForm(std::string_view(name, length));
}

bool ParseJournalSetting(const PathChar* value, RunSettings& settings) {
  const auto is = [value](const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
      if (PathUnit(value[i]) != static_cast<std::uint32_t>(word[i])) return false;
    }
    return value[i] == 0;
  };
  settings.journal = value != nullptr && is("on");
  return value == nullptr || value[0] == 0 || settings.journal || is("off");
}

namespace {

// One row, read and parsed if it is read at `time`. The row is the
// compiler's: the program holds only the fields the run reads (its
// variable, its parser and its refusal), as constants of this code.
template <std::size_t Row>
void ReadRow(Settings& settings_role, SettingTime time, RunSettings& settings,
             RefusedSetting& refused) {
  constexpr const SettingRow& row = kSettingRows[Row];
  if (row.read_at != time) return;
  const PathChar* value = settings_role.Setting(row.variable);
  if (!row.parse(value, settings) && refused.variable == nullptr) {
    refused = {row.variable, row.refusal, value};
  }
}

template <std::size_t... Rows>
RefusedSetting ReadRows(Settings& settings_role, SettingTime time, RunSettings& settings,
                        std::index_sequence<Rows...>) {
  RefusedSetting refused;
  (ReadRow<Rows>(settings_role, time, settings, refused), ...);
  return refused;
}

}  // namespace

RefusedSetting ReadSettings(Settings& settings_role, SettingTime time, RunSettings& settings) {
  return ReadRows(settings_role, time, settings,
                  std::make_index_sequence<std::size(kSettingRows)>());
}
