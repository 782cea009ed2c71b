#pragma once

#include <vector>

#include "core/time_format.hpp"
#include "daemon/activity_log.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/http_types.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {

// Sums in recording order; a sum of zero is positive zero.
double total_cost_usd(const std::vector<ActivityRecord>& records);
double total_flagship_saving_usd(const std::vector<ActivityRecord>& records);

// Spend and savings of the UTC day and the UTC month that `now` falls in.
// The day is read from the log before the month.
ipc::SpendSummary summarize_spend(const ActivityLog& log, core::UtcTime now);

// GET /api/spend: zeros when the daemon keeps no activity log.
Response api_spend(const DaemonState& state);

}  // namespace vorn::daemon::api
