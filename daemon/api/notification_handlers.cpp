#include "daemon/api/notification_handlers.hpp"

#include "daemon/api/ipc_error.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::api {

Response api_list_notifications(const DaemonState& state, const NotificationsQuery& query) {
  return write_json_answer(state.notifications->list(unread_only(query)));
}

Response api_ack_notification(const DaemonState& state, const std::string& id) {
  auto entry = state.notifications->mark_read(id);
  if (!entry) return into_response(IpcError::tool_not_found("no notification with id=" + id));
  return write_json_answer(*entry);
}

Response api_ack_all_notifications(const DaemonState& state) {
  return write_json_answer(ipc::AckAllResult{state.notifications->mark_all_read()});
}

}  // namespace vorn::daemon::api
