#pragma once

#include <optional>
#include <string>

#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// The name the connectors give `tool_id` ("Codex"); none for no id, and for
// an id no connector has (a tool wired by hand that names itself).
std::optional<std::string> tool_name(const DaemonState& state, const std::optional<std::string>& tool_id);

}  // namespace vorn::daemon::api
