/*
 * Passes notification and diagnostics calls to the daemon, filling in false for an absent flag,
 * and returns its records or its error unchanged.
 */
#include "desktop/commands/notification_commands.hpp"

namespace vorn::desktop::commands {

Answer list_notifications(const runtime::AppState& state, std::optional<bool> unread_only) {
  return daemon_answer(state.ipc.list_notifications(unread_only.value_or(false)));
}

Answer ack_notification(const runtime::AppState& state, std::string id) {
  return daemon_answer(state.ipc.ack_notification(id));
}

Answer ack_all_notifications(const runtime::AppState& state) {
  auto result = state.ipc.ack_all_notifications();
  if (!result) return std::unexpected(result.error());
  // Only the count is answered, not the record around it, so daemon_answer does not fit here.
  return answer(result->acknowledged);
}

Answer get_diagnostics(const runtime::AppState& state, std::optional<bool> force_refresh) {
  return daemon_answer(state.ipc.diagnostics(force_refresh.value_or(false)));
}

}  // namespace vorn::desktop::commands
