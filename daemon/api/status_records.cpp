/*
 * Writes the status records as JSON, with one overload per record type. The object writers open an
 * object, write their members in a fixed order and close it. Member names are spelled out as
 * strings, so renaming a C++ field leaves the JSON unchanged, while editing a string changes what
 * clients receive.
 */
#include "daemon/api/status_records.hpp"

namespace vorn::daemon::api {

// Writes a bare string, not an object, so the answer to a start or stop is just the state's name.
void write_record(RecordWriter& out, ProxyState state) { out.json().string(proxy_state_name(state)); }

void write_record(RecordWriter& out, const VersionInfo& info) {
  out.json().begin_object();
  write_member(out, "ipc_version", info.ipc_version);
  write_member(out, "daemon_version", info.daemon_version);
  out.json().end_object();
}

// The API key itself does not go out, only whether one is set, which build_daemon_status takes
// from the key being non-empty.
void write_record(RecordWriter& out, const DaemonStatus& status) {
  out.json().begin_object();
  write_member(out, "ipc_version", status.ipc_version);
  write_member(out, "daemon_version", status.daemon_version);
  write_member(out, "uptime_secs", status.uptime_secs);
  write_member(out, "api_key_configured", status.api_key_configured);
  write_member(out, "upstream_base", status.upstream_base);
  write_member(out, "listen_port", status.listen_port);
  write_member(out, "proxy_state", status.proxy_state);
  write_member(out, "paused", status.paused);
  out.json().end_object();
}

void write_record(RecordWriter& out, const DaemonMetrics& metrics) {
  out.json().begin_object();
  write_member(out, "requests_total", metrics.requests_total);
  write_member(out, "requests_ok", metrics.requests_ok);
  write_member(out, "requests_err", metrics.requests_err);
  write_member(out, "bytes_in", metrics.bytes_in);
  write_member(out, "bytes_out", metrics.bytes_out);
  write_member(out, "in_flight", metrics.in_flight);
  out.json().end_object();
}

void write_record(RecordWriter& out, const KeyStatus& status) {
  out.json().begin_object();
  write_member(out, "configured", status.configured);
  write_member(out, "key_tail", status.key_tail);
  out.json().end_object();
}

// The answer of api_tiers is a sequence of these, so the order comes from routing_tiers, not from
// here.
void write_record(RecordWriter& out, const TierInfo& tier) {
  out.json().begin_object();
  write_member(out, "id", tier.id);
  write_member(out, "label", tier.label);
  write_member(out, "description", tier.description);
  write_member(out, "recommended", tier.recommended);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
