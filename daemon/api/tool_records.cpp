/*
 * Writes the tool records as JSON, with one overload per record type, for the listing, connect,
 * disconnect, reset and resume results. Members are written in a fixed order under names spelled
 * out here. A field reaches clients only if it has a line in its writer, so adding one to a
 * record's struct does not change the JSON by itself.
 */
#include "daemon/api/tool_records.hpp"

namespace vorn::daemon::api {

// Writes a bare string, not an object, unlike the other overloads here.
void write_record(RecordWriter& out, ToolStatus status) { out.json().string(connectors::tool_status_name(status)); }

// The receipt's changed_files, which a connect fills in, is not written and so does not appear in
// the answer.
void write_record(RecordWriter& out, const InstallReceipt& receipt) {
  out.json().begin_object();
  write_member(out, "tool", receipt.tool);
  write_member(out, "managed_hash", receipt.managed_hash);
  write_member(out, "config_path", receipt.config_path);
  write_member(out, "backup_dir", receipt.backup_dir);
  write_member(out, "proxy_base", receipt.proxy_base);
  write_member(out, "installed_at", receipt.installed_at);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ToolDescriptor& descriptor) {
  out.json().begin_object();
  write_member(out, "id", descriptor.id);
  write_member(out, "name", descriptor.name);
  write_member(out, "version", descriptor.version);
  write_member(out, "config_path", descriptor.config_path);
  write_member(out, "extra_paths", descriptor.extra_paths);
  out.json().end_object();
}

// The tool's id is written beside the descriptor, which has an id of its own; list_tools sets this
// one to the key under which the connector is registered. The receipt is optional, and is absent
// for a tool that was detected but not wired.
void write_record(RecordWriter& out, const ToolWiring& wiring) {
  out.json().begin_object();
  write_member(out, "descriptor", wiring.descriptor);
  write_member(out, "id", wiring.id);
  write_member(out, "status", wiring.status);
  write_member(out, "receipt", wiring.receipt);
  out.json().end_object();
}

// The result's restored_files is left out of the JSON and is there only for callers inside the
// daemon. A false restored_from_backup tells the client that no receipt existed.
void write_record(RecordWriter& out, const DisconnectResult& result) {
  out.json().begin_object();
  write_member(out, "tool", result.tool);
  write_member(out, "restored_from_backup", result.restored_from_backup);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ResetFailure& failure) {
  out.json().begin_object();
  write_member(out, "tool", failure.tool);
  write_member(out, "reason", failure.reason);
  out.json().end_object();
}

// Successes and failures go out side by side, so a reset that worked for some tools only can be
// reported as such.
void write_record(RecordWriter& out, const ResetSummary& summary) {
  out.json().begin_object();
  write_member(out, "disconnected", summary.disconnected);
  write_member(out, "failed", summary.failed);
  out.json().end_object();
}

// Has the same shape as the reset summary, but names its first member connected, so a client
// cannot read both with one set of names.
void write_record(RecordWriter& out, const ResumeSummary& summary) {
  out.json().begin_object();
  write_member(out, "connected", summary.connected);
  write_member(out, "failed", summary.failed);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ConnectBatchResult& result) {
  out.json().begin_object();
  write_member(out, "installed", result.installed);
  write_member(out, "failed", result.failed);
  write_member(out, "rolled_back", result.rolled_back);
  write_member(out, "rollback_failures", result.rollback_failures);
  write_member(out, "preflight_path", result.preflight_path);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
