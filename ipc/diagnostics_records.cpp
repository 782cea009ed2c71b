/*
 * Writes the diagnostics report with its tool rows and recent errors as JSON and reads it back.
 * The report reaches the rows and the log lines through its list members, each with a writer and
 * reader of its own. Members that some daemons do not send are read with a fallback, so a report
 * without them is still accepted.
 */
#include "ipc/diagnostics_records.hpp"

namespace vorn::ipc {

void write_record(RecordWriter& out, const ToolHealthRow& row) {
  out.json().begin_object();
  write_member(out, "tool", row.tool);
  write_member(out, "wired", row.wired);
  write_member(out, "drift_detected", row.drift_detected);
  // Written even when the tool has had no request yet, as is the outcome below; the two optionals
  // are independent here.
  write_member(out, "last_request_ts", row.last_request_ts);
  write_member(out, "last_request_outcome", row.last_request_outcome);
  write_member(out, "name", row.name);
  write_member(out, "installed", row.installed);
  out.json().end_object();
}

void write_record(RecordWriter& out, const DiagnosticsReport& report) {
  out.json().begin_object();
  write_member(out, "daemon_uptime_secs", report.daemon_uptime_secs);
  write_member(out, "upstream_reachable", report.upstream_reachable);
  write_member(out, "upstream_latency_ms", report.upstream_latency_ms);
  write_member(out, "upstream_tls_valid", report.upstream_tls_valid);
  write_member(out, "tools_health", report.tools_health);
  write_member(out, "recent_errors", report.recent_errors);
  write_member(out, "generated_at", report.generated_at);
  write_member(out, "history_problem", report.history_problem);
  // Left out when empty, which is why the reader takes a missing list as an empty one.
  if (!report.edited_shell_exports.empty()) write_member(out, "edited_shell_exports", report.edited_shell_exports);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, ToolHealthRow& out) {
  MemberReader r(value, "ToolHealthRow");
  r.string("tool", out.tool);
  r.boolean("wired", out.wired);
  r.boolean("drift_detected", out.drift_detected);
  r.optional_time("last_request_ts", out.last_request_ts);
  r.optional_string("last_request_outcome", out.last_request_outcome);
  // `out.name` is a plain string and cannot show that the member was missing, so a local optional
  // takes the read first.
  std::optional<std::string> name;
  r.optional_string("name", name);
  // The id must have been read by now: a row with tool "abc" and no name gets the name "abc". A
  // name that is present but empty is kept as it is.
  out.name = name.value_or(out.tool);
  // Kept as an optional so that "not said" stays apart from "not installed".
  r.optional_boolean("installed", out.installed);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, DiagnosticsReport& out) {
  MemberReader r(value, "DiagnosticsReport");
  r.unsigned_int("daemon_uptime_secs", out.daemon_uptime_secs);
  r.boolean("upstream_reachable", out.upstream_reachable);
  r.optional_unsigned("upstream_latency_ms", out.upstream_latency_ms);
  r.optional_boolean("upstream_tls_valid", out.upstream_tls_valid);
  r.value("tools_health", out.tools_health);
  r.value("recent_errors", out.recent_errors);
  r.time("generated_at", out.generated_at);
  r.optional_string("history_problem", out.history_problem);
  r.list_or_empty("edited_shell_exports", out.edited_shell_exports);
  return r.finish();
}

}  // namespace vorn::ipc
