/*
 * Answers control API requests about past traffic: a page of entries, one entry by id, deletion,
 * and spend by day. The coroutines pass their history work to run_blocking and, once resumed, turn
 * its result or its error into a response. The spend answer is computed directly in the call. The
 * history handle may be empty, so each handler tests it before use.
 */
#include "daemon/api/activity_handlers.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/excerpt.hpp"
#include "core/local_day.hpp"
#include "daemon/activity/activity_entry.hpp"
#include "daemon/api/ipc_error.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/spend_summary.hpp"
#include "daemon/api/tool_names.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {

// g++ 12 misreads asio's recycling frame allocator in these coroutines'
// clean-up paths as a mismatched new/delete pair (when built alone).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Response> api_list_activity(DaemonState state, ActivityQuery query) {
  if (!state.history) co_return write_json_answer(std::vector<ActivityEntry>{});
  history::ActivityFilter filter;
  filter.before = query.before;
  filter.errors_only = query.errors_only;
  if (query.day) filter.day = core::parse_local_day(*query.day);
  const std::size_t n = effective_limit(query);
  // May read the file: off the request's own thread.
  auto read = [state, filter, n] {
    // The state is captured by copy, so the task does not lean on the coroutine's own variables
    // while it runs elsewhere.
    std::vector<ActivityEntry> entries;
    for (const ActivityRecord& r : state.history->page(filter, n)) {
      entries.push_back(activity_entry_from_record(r));
      entries.back().summary.tool_name = tool_name(state, r.tool_id);
    }
    return entries;
  };
  auto entries = co_await run_blocking(std::move(read));
  if (!entries) co_return into_response(entries.error());
  co_return write_json_answer(*entries);
}

asio::awaitable<Response> api_activity_detail(DaemonState state, std::string id) {
  std::optional<ActivityRecord> record;
  if (state.history) {
    // The id is copied, not moved, because the 404 message below still quotes it.
    auto find = [history = state.history, id] { return history->get(id); };
    auto found = co_await run_blocking(std::move(find));
    if (!found) co_return into_response(found.error());
    // Two layers: found fails when the blocking run did, while the value inside it may be none
    // when no entry has the id. With no history the record also stays none, so both cases end in
    // the same 404.
    record = std::move(*found);
  }
  if (!record) {
    co_return into_response(
        IpcError::tool_not_found(fmt::format("no activity entry with id={}", core::excerpt(id))));
  }
  ActivityDetail detail = activity_detail_from_record(*record);
  // The tool's name is looked up from the daemon state here, as the conversion above is given the
  // record alone.
  detail.entry.summary.tool_name = tool_name(state, record->tool_id);
  co_return write_json_answer(detail);
}

asio::awaitable<Response> api_delete_history(DaemonState state) {
  if (!state.history) co_return write_json_answer(ipc::HistoryDeleted{});
  auto remove = [history = state.history] { return history->delete_entries(); };
  auto deleted = co_await run_blocking(std::move(remove));
  if (!deleted) co_return into_response(deleted.error());
  // The outer result covers the blocking run and the inner one the deletion itself; only when both
  // hold does the double dereference below give the count.
  if (!*deleted) co_return into_response(IpcError::internal("history not deleted: " + deleted->error()));
  co_return write_json_answer(ipc::HistoryDeleted{**deleted});
}

Response api_spend_days(const DaemonState& state, const SpendDaysQuery& query) {
  if (!state.history) return write_json_answer(std::vector<ipc::SpendDay>{});
  return write_json_answer(spend_by_day(*state.history, state.clock->utc_now(), effective_days(query)));
}

#pragma GCC diagnostic pop

}  // namespace vorn::daemon::api
