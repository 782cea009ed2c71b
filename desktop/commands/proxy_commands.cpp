/*
 * Forwards proxy changes to the daemon. Pausing and resuming also tell the pages to look again,
 * and do so before the command's own answer is returned; a failed call emits nothing.
 */
#include "desktop/commands/proxy_commands.hpp"

#include "desktop/commands/command_events.hpp"

namespace vorn::desktop::commands {

Answer proxy_pause(const runtime::AppState& state, runtime::AppHandle& app) {
  auto summary = state.ipc.pause_proxy();
  // The event carries no data, only the fact of a change.
  if (summary) app.emit(kDaemonStatusChanged, nullptr);
  return daemon_answer(summary);
}

Answer proxy_resume(const runtime::AppState& state, runtime::AppHandle& app) {
  auto summary = state.ipc.resume_proxy();
  if (summary) app.emit(kDaemonStatusChanged, nullptr);
  return daemon_answer(summary);
}

Answer start_proxy(const runtime::AppState& state) { return daemon_answer(state.ipc.start_proxy()); }

Answer stop_proxy(const runtime::AppState& state) { return daemon_answer(state.ipc.stop_proxy()); }

}  // namespace vorn::desktop::commands
