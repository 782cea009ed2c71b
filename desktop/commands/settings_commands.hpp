#pragma once

#include <optional>
#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// The settings the daemon keeps (GET, PATCH and DELETE /api/settings). Each
// answers the settings as stored after it, or the daemon's error unchanged:
// a value the daemon refuses is its "bad_request" naming the setting.
Answer get_settings(const runtime::AppState& state);
Answer set_default_tier(const runtime::AppState& state, std::string tier);
// No tier: the tool follows the default tier again.
Answer set_tool_tier_override(const runtime::AppState& state, std::string tool_id, std::optional<std::string> tier);
// No amount: no cap.
Answer set_cost_cap(const runtime::AppState& state, std::optional<double> usd_per_day);
Answer set_telemetry(const runtime::AppState& state, bool enabled);
Answer set_update_channel(const runtime::AppState& state, std::string channel);
Answer set_tool_data_share(const runtime::AppState& state, std::string tool_id, bool allow);
// Every setting back to its default.
Answer reset_settings(const runtime::AppState& state);

}  // namespace vorn::desktop::commands
