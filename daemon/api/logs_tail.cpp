/*
 * Answers a log tail request from the shared ring, with effective_lines settling the line count
 * first.
 */
#include "daemon/api/logs_tail.hpp"

#include "daemon/api/record_writer.hpp"
#include "ipc/log_records.hpp"

namespace vorn::daemon::api {

Response api_tail_logs(const DaemonState& state, const LogTailQuery& query) {
  return write_json_answer(state.log_ring->tail(effective_lines(query)));
}

}  // namespace vorn::daemon::api
