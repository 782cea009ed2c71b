#pragma once

#include <string>
#include <vector>

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// Wire or unwire one tool; on success every page hears "vorn://tool-wired"
// (or "vorn://tool-unwired") with the id as the page passed it, before the
// answer.
Answer connect_tool(const runtime::AppState& state, runtime::AppHandle& app, std::string id);
Answer disconnect_tool(const runtime::AppState& state, runtime::AppHandle& app, std::string id);

// What connecting the tool again would change in its files, as the daemon
// answers it (key-shaped text redacted); nothing is written.
Answer tool_config_diff(const runtime::AppState& state, std::string id);

// The ids go to the daemon as given, an empty list included; no event.
Answer connect_tools_batch(const runtime::AppState& state, const std::vector<std::string>& ids);

// Unwires every tool; a summary with failures is still a success and still
// sends "vorn://daemon-status-changed".
Answer reset_all(const runtime::AppState& state, runtime::AppHandle& app);

}  // namespace vorn::desktop::commands
