#pragma once

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// Read-only passes of the daemon's records; the page's payload is ignored.
Answer daemon_status(const runtime::AppState& state);
// Leaves the tray's snapshot alone: the tray sees changes at its own refresh.
Answer get_menu(const runtime::AppState& state);
Answer list_tools(const runtime::AppState& state);
Answer detect_tools(const runtime::AppState& state);
Answer list_tiers(const runtime::AppState& state);

}  // namespace vorn::desktop::commands
