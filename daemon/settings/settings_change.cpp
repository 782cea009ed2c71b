/*
 * Lays a partial change over its own copy of the settings and returns that copy. Single values are
 * replaced when present; the two maps are edited tool by tool.
 */
#include "daemon/settings/settings_change.hpp"

namespace vorn::daemon {

manifest::Settings apply_settings_change(manifest::Settings settings, const ipc::SettingsChange& change) {
  if (change.cost_cap_daily_usd) settings.cost_cap_daily_usd = *change.cost_cap_daily_usd;
  if (change.default_tier) settings.default_tier = *change.default_tier;
  for (const auto& [tool, tier] : change.tool_tier_overrides) {
    if (tier) {
      settings.tool_tier_overrides.insert_or_assign(tool, *tier);
    } else {
      // Erasing a tool that has no override does nothing, so repeating a change is harmless.
      settings.tool_tier_overrides.erase(tool);
    }
  }
  // A tool that shares again leaves the map, whose absent tools share.
  for (const auto& [tool, allow] : change.tool_data_share) {
    if (allow) {
      settings.tool_data_share.erase(tool);
    } else {
      // Only false is ever stored here.
      settings.tool_data_share.insert_or_assign(tool, false);
    }
  }
  if (change.telemetry_enabled) settings.telemetry_enabled = *change.telemetry_enabled;
  if (change.update_channel) settings.update_channel = *change.update_channel;
  return settings;
}

}  // namespace vorn::daemon
