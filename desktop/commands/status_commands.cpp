/*
 * Fetches the daemon's status, menu, tools and tiers. Each call asks the daemon anew, keeps
 * nothing between calls, and leaves both records and errors to daemon_answer.
 */
#include "desktop/commands/status_commands.hpp"

namespace vorn::desktop::commands {

Answer daemon_status(const runtime::AppState& state) { return daemon_answer(state.ipc.status()); }

Answer get_menu(const runtime::AppState& state) { return daemon_answer(state.ipc.menu()); }

Answer list_tools(const runtime::AppState& state) { return daemon_answer(state.ipc.list_tools()); }

Answer detect_tools(const runtime::AppState& state) { return daemon_answer(state.ipc.detect_tools()); }

Answer list_tiers(const runtime::AppState& state) { return daemon_answer(state.ipc.list_tiers()); }

}  // namespace vorn::desktop::commands
