#pragma once

#include <expected>
#include <string>

#include "daemon/api/json_body.hpp"
#include "daemon/api/query.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/request_records.hpp"

namespace vorn::daemon::api {

Response api_list_notifications(const DaemonState& state, const NotificationsQuery& query);
// 404 "tool_not_found" with "no notification with id=<id>" when none has it.
Response api_ack_notification(const DaemonState& state, const std::string& id);
// POST /api/notifications/update-available: keeps an "update_available"
// notification for the version, once per version ("update_available:<v>"),
// and answers the entry kept under that id. A version that is not a plain
// version text (letters, digits, ".", "+", "-", up to 64) is "bad_request".
Response api_update_found(const DaemonState& state, const std::expected<ipc::UpdateFoundRequest, BodyRefusal>& body);
// Of two simultaneous calls, one counts every unread entry, the other 0.
Response api_ack_all_notifications(const DaemonState& state);

}  // namespace vorn::daemon::api
