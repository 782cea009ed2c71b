#pragma once

#include <string>

#include "daemon/api/query.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/http_types.hpp"

namespace vorn::daemon::api {

Response api_list_notifications(const DaemonState& state, const NotificationsQuery& query);
// 404 "tool_not_found" with "no notification with id=<id>" when none has it.
Response api_ack_notification(const DaemonState& state, const std::string& id);
// Of two simultaneous calls, one counts every unread entry, the other 0.
Response api_ack_all_notifications(const DaemonState& state);

}  // namespace vorn::daemon::api
