#pragma once

#include <optional>
#include <string>

#include "desktop/commands/answer.hpp"

namespace vorn::desktop::commands {

// Settings that have no backend yet. Each takes its arguments (the
// dispatcher refuses wrong ones first), ignores them and fails with
// "not implemented in CLI1 backend: " and its own text; nothing is stored,
// sent or logged.
Answer set_default_tier(std::string tier);
Answer set_tool_tier_override(std::string tool_id, std::optional<std::string> tier);
Answer set_cost_cap(std::optional<double> usd_per_day);
Answer set_telemetry(bool enabled);
Answer set_launch_at_login(bool enabled);
Answer set_update_channel(std::string channel);
Answer set_tool_data_share(std::string tool_id, bool allow);

}  // namespace vorn::desktop::commands
