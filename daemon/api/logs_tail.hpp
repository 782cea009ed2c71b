#pragma once

#include "daemon/api/query.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/http_types.hpp"

namespace vorn::daemon::api {

// GET /api/logs/tail: the newest lines of the log ring (100 by default, 1 to
// 1000), oldest first, and whether older lines exist or were dropped.
Response api_tail_logs(const DaemonState& state, const LogTailQuery& query);

}  // namespace vorn::daemon::api
