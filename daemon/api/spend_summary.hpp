#pragma once

#include <vector>

#include "core/local_day.hpp"
#include "core/time_format.hpp"
#include "daemon/history/day_totals.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {

// Spend grouped by tier, largest spend first; each fraction is the tier's
// share of the total, or 0 when nothing was spent.
std::vector<ipc::TierSlice> tier_slices(const std::vector<history::DayTotal>& rows);

// Spend grouped by tool, today's (the rows of `today`) and the whole rows',
// largest whole spend first, then by id, the requests of no tool last;
// without names.
std::vector<ipc::ToolSpend> tool_spend(const std::vector<history::DayTotal>& rows, core::LocalDay today);

// What the rows came to: requests, spend and savings.
struct SpendSums {
  std::uint64_t count = 0;
  double spend_usd = 0.0;  // a sum of zero is positive zero
  double savings_usd = 0.0;
};
SpendSums sum_of(const std::vector<history::DayTotal>& rows);

// Spend and savings of the local day and month that `now` falls in, from
// the whole history, split by tier (today) and by tool (today and the
// month, without names), and which day and month those are.
ipc::SpendSummary summarize_spend(const history::History& history, core::UtcTime now);

// The local days `days` back to the day `now` falls in, oldest first, each
// with its spend split by tier; days without traffic included.
std::vector<ipc::SpendDay> spend_by_day(const history::History& history, core::UtcTime now, unsigned days);

// GET /api/spend: zeros when the daemon keeps no history; each tool named.
Response api_spend(const DaemonState& state);

}  // namespace vorn::daemon::api
