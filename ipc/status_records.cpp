/*
 * Turns the daemon's status, metrics, key state and tiers into JSON and back. A write_record opens
 * an object, hands its members to write_member in a fixed order and closes it; the matching
 * read_value asks a MemberReader for the same names and returns what finish() reports. The names
 * are literals on both sides, so a renamed member has to change in both. VersionInfo is only
 * written.
 */
#include "ipc/status_records.hpp"

#include <array>

namespace vorn::ipc {
namespace {

// In the order of ProxyState.
constexpr std::array<std::string_view, 3> kProxyStateNames = {"running", "stopped", "restarting"};

}  // namespace

// The state's number is the index: Stopped is 1 and gives "stopped". A number outside 0 to 2 makes
// at() throw std::out_of_range instead of reading past the table.
std::string_view proxy_state_name(ProxyState state) { return kProxyStateNames.at(static_cast<std::size_t>(state)); }

void write_record(RecordWriter& out, ProxyState state) { out.json().string(proxy_state_name(state)); }

void write_record(RecordWriter& out, const VersionInfo& info) {
  out.json().begin_object();
  write_member(out, "ipc_version", info.ipc_version);
  write_member(out, "daemon_version", info.daemon_version);
  out.json().end_object();
}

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

// The tail is passed on whether or not it is set; how an absent one looks is left to write_member.
void write_record(RecordWriter& out, const KeyStatus& status) {
  out.json().begin_object();
  write_member(out, "configured", status.configured);
  write_member(out, "key_tail", status.key_tail);
  out.json().end_object();
}

void write_record(RecordWriter& out, const TierInfo& tier) {
  out.json().begin_object();
  write_member(out, "id", tier.id);
  write_member(out, "label", tier.label);
  write_member(out, "description", tier.description);
  write_member(out, "recommended", tier.recommended);
  out.json().end_object();
}

// Reads by the table that proxy_state_name writes from, so a new state needs its name at the index
// equal to its number, or both directions go wrong together.
ReadStatus read_value(const nlohmann::json& value, ProxyState& out) { return read_enum(value, out, kProxyStateNames); }

// Nothing is tested between the calls; the outcome is taken once, from finish(), so its result has
// to be the one returned.
ReadStatus read_value(const nlohmann::json& value, DaemonStatus& out) {
  MemberReader r(value, "DaemonStatus");
  r.string("ipc_version", out.ipc_version);
  r.string("daemon_version", out.daemon_version);
  r.unsigned_int("uptime_secs", out.uptime_secs);
  r.boolean("api_key_configured", out.api_key_configured);
  r.string("upstream_base", out.upstream_base);
  r.unsigned_int("listen_port", out.listen_port);
  r.value("proxy_state", out.proxy_state);
  // The one member here with a fallback: false, which is also the field's default.
  r.boolean_or("paused", out.paused, false);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, DaemonMetrics& out) {
  MemberReader r(value, "DaemonMetrics");
  r.unsigned_int("requests_total", out.requests_total);
  r.unsigned_int("requests_ok", out.requests_ok);
  r.unsigned_int("requests_err", out.requests_err);
  r.unsigned_int("bytes_in", out.bytes_in);
  r.unsigned_int("bytes_out", out.bytes_out);
  // The only 32-bit counter among the six. The field itself is passed to unsigned_int, so changing
  // its type in the struct also changes what is asked of the reader.
  r.unsigned_int("in_flight", out.in_flight);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, KeyStatus& out) {
  MemberReader r(value, "KeyStatus");
  r.boolean("configured", out.configured);
  r.optional_string("key_tail", out.key_tail);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, TierInfo& out) {
  MemberReader r(value, "TierInfo");
  r.string("id", out.id);
  r.string("label", out.label);
  r.string("description", out.description);
  r.boolean("recommended", out.recommended);
  return r.finish();
}

}  // namespace vorn::ipc
