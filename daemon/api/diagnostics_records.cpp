/*
 * Writes the diagnostics report and its tool rows as JSON objects. Members appear in the order of
 * the calls, and each begin needs its matching end on the same writer.
 */
#include "daemon/api/diagnostics_records.hpp"

#include "daemon/api/log_records.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, const ToolHealthRow& row) {
  out.json().begin_object();
  write_member(out, "tool", row.tool);
  write_member(out, "wired", row.wired);
  write_member(out, "drift_detected", row.drift_detected);
  // `health_row` fills this and the outcome together, from the tool's last request, or neither.
  write_member(out, "last_request_ts", row.last_request_ts);
  write_member(out, "last_request_outcome", row.last_request_outcome);
  out.json().end_object();
}

void write_record(RecordWriter& out, const DiagnosticsReport& report) {
  out.json().begin_object();
  write_member(out, "daemon_uptime_secs", report.daemon_uptime_secs);
  // Reachability and latency come from the same probe result, so they agree.
  write_member(out, "upstream_reachable", report.upstream_reachable);
  write_member(out, "upstream_latency_ms", report.upstream_latency_ms);
  write_member(out, "upstream_tls_valid", report.upstream_tls_valid);
  write_member(out, "tools_health", report.tools_health);
  write_member(out, "recent_errors", report.recent_errors);
  write_member(out, "generated_at", report.generated_at);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
