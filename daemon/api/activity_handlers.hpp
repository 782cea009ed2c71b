#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "daemon/api/query.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// GET /api/activity: the newest entries (50 by default, 1 to 500), oldest
// first, from the whole history: with `before`, the page of entries older
// than that id; `status=error` only the answers that failed; `day` only the
// entries of that local day. An empty list when the daemon keeps no history.
asio::awaitable<Response> api_list_activity(DaemonState state, ActivityQuery query);

// GET /api/activity/:id: the entry with exactly that id and its saving
// against the flagship; 404 "tool_not_found" when no entry has it.
asio::awaitable<Response> api_activity_detail(DaemonState state, std::string id);

// DELETE /api/activity: every entry deleted, in memory and in the file;
// the per-day totals and the notifications stay. Answers how many entries
// the file held.
asio::awaitable<Response> api_delete_history(DaemonState state);

// GET /api/spend/days: the last `days` local days (30 by default, 1 to
// 366), oldest first, each with its spend by tier.
Response api_spend_days(const DaemonState& state, const SpendDaysQuery& query);

}  // namespace vorn::daemon::api
