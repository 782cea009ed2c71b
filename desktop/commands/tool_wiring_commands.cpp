/*
 * Each command sends one request to the daemon through state.ipc and turns the result into the
 * page's answer with daemon_answer. Connecting, disconnecting and resetting also emit an event,
 * only when the request succeeded; the diff and the batch emit none.
 */
#include "desktop/commands/tool_wiring_commands.hpp"

#include "desktop/commands/command_events.hpp"

namespace vorn::desktop::commands {

Answer connect_tool(const runtime::AppState& state, runtime::AppHandle& app, std::string id) {
  auto receipt = state.ipc.connect_tool(id);
  // The id was passed on without a move because the event still needs it here.
  if (receipt) app.emit(kToolWired, id);
  return daemon_answer(receipt);
}

Answer disconnect_tool(const runtime::AppState& state, runtime::AppHandle& app, std::string id) {
  auto result = state.ipc.disconnect_tool(id);
  if (result) app.emit(kToolUnwired, id);
  return daemon_answer(result);
}

Answer tool_config_diff(const runtime::AppState& state, std::string id) {
  return daemon_answer(state.ipc.config_diff(id));
}

Answer connect_tools_batch(const runtime::AppState& state, const std::vector<std::string>& ids) {
  return daemon_answer(state.ipc.connect_batch(ids));
}

Answer reset_all(const runtime::AppState& state, runtime::AppHandle& app) {
  auto summary = state.ipc.reset_all();
  if (summary) app.emit(kDaemonStatusChanged, nullptr);
  return daemon_answer(summary);
}

}  // namespace vorn::desktop::commands
