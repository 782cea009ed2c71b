#pragma once

#include "daemon/api/query.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// GET /api/logs/tail: the newest lines of the log ring (100 by default, 1 to
// 1000), oldest first, and whether older lines exist or were dropped.
Response api_tail_logs(const DaemonState& state, const LogTailQuery& query);

}  // namespace vorn::daemon::api
