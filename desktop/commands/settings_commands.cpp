/*
 * Reads, changes and resets the settings held by the daemon; nothing is kept or checked here. Each
 * setter builds a SettingsChange that names one setting, and all of them go through change, so
 * they share one call and one form of answer.
 */
#include "desktop/commands/settings_commands.hpp"

#include "desktop/commands/daemon_answer.hpp"
#include "ipc/settings_records.hpp"

namespace vorn::desktop::commands {
namespace {

Answer change(const runtime::AppState& state, const ipc::SettingsChange& change) {
  return daemon_answer(state.ipc.change_settings(change));
}

}  // namespace

Answer get_settings(const runtime::AppState& state) { return daemon_answer(state.ipc.settings()); }

Answer set_default_tier(const runtime::AppState& state, std::string tier) {
  // Designated initializers leave the other members at their defaults, so the change speaks of
  // this setting alone.
  return change(state, {.default_tier = std::optional<std::string>(std::move(tier))});
}

Answer set_tool_tier_override(const runtime::AppState& state, std::string tool_id, std::optional<std::string> tier) {
  // A map of one entry. Without a tier the tool's entry is still present with an empty value,
  // which differs from not naming the tool.
  return change(state, {.tool_tier_overrides = {{std::move(tool_id), std::move(tier)}}});
}

Answer set_cost_cap(const runtime::AppState& state, std::optional<double> usd_per_day) {
  return change(state, {.cost_cap_daily_usd = usd_per_day});
}

Answer set_telemetry(const runtime::AppState& state, bool enabled) {
  return change(state, {.telemetry_enabled = enabled});
}

Answer set_update_channel(const runtime::AppState& state, std::string channel) {
  return change(state, {.update_channel = std::move(channel)});
}

Answer set_tool_data_share(const runtime::AppState& state, std::string tool_id, bool allow) {
  return change(state, {.tool_data_share = {{std::move(tool_id), allow}}});
}

Answer reset_settings(const runtime::AppState& state) { return daemon_answer(state.ipc.reset_settings()); }

}  // namespace vorn::desktop::commands
