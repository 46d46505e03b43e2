#include "app/setting_table.h"

#include "app/encoding_setting.h"

bool ParseReportSetting(const PathChar* value, RunSettings& settings) {
  settings.report = value;
  return true;
}

bool ParseEncodingRow(const PathChar* value, RunSettings& settings) {
  return ParseEncodingSetting(value, settings.encoding);
}

bool ParseLineEndFormSetting(const PathChar* value, RunSettings&) {
  ForceLineEndFormFromSetting(value);
  return true;
}

RefusedSetting ReadSettings(Settings& settings_role, SettingTime time, RunSettings& settings) {
  RefusedSetting refused;
  for (const SettingRow& row : kSettingRows) {
    if (row.read_at != time) continue;
    const PathChar* value = settings_role.Setting(row.variable);
    if (!row.parse(value, settings) && refused.row == nullptr) refused = {&row, value};
  }
  return refused;
}
