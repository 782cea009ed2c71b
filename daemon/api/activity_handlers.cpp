#include "daemon/api/activity_handlers.hpp"

#include <vector>

#include <fmt/format.h>

#include "daemon/activity_entry.hpp"
#include "daemon/api/ipc_error.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {

Response api_list_activity(const DaemonState& state, const ActivityQuery& query) {
  std::vector<ActivityEntry> entries;
  if (state.activity) {
    for (const ActivityRecord& r : state.activity->recent(effective_limit(query))) {
      entries.push_back(activity_entry_from_record(r));
    }
  }
  return write_json_answer(entries);
}

Response api_activity_detail(const DaemonState& state, const std::string& id) {
  std::optional<ActivityRecord> record;
  if (state.activity) record = state.activity->get(id);
  if (!record) return into_response(IpcError::tool_not_found(fmt::format("no activity entry with id={}", id)));
  return write_json_answer(activity_detail_from_record(*record));
}

}  // namespace vorn::daemon::api
