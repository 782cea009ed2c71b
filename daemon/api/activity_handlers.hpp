#pragma once

#include <string>

#include "daemon/api/query.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/http_types.hpp"

namespace vorn::daemon::api {

// GET /api/activity: the newest entries (50 by default, 1 to 500), oldest
// first; an empty list when the daemon keeps no activity log.
Response api_list_activity(const DaemonState& state, const ActivityQuery& query);

// GET /api/activity/:id: the entry with exactly that id and its saving
// against the flagship; 404 "tool_not_found" when no entry has it.
Response api_activity_detail(const DaemonState& state, const std::string& id);

}  // namespace vorn::daemon::api
