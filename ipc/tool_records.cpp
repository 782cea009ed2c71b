/*
 * Writes the records about tools (receipts, wiring, and the results of connecting, disconnecting,
 * resetting and resuming) as JSON and reads them back. Larger records contain smaller ones: a
 * ToolWiring holds a descriptor and a receipt, a ResetSummary lists DisconnectResults and
 * ResetFailures, and such members are handed whole to write_member and MemberReader. Names are
 * literals given once in the writer and once in the reader, so the two must change together. Lists
 * that a writer may leave out are read with list_or_empty.
 */
#include "ipc/tool_records.hpp"

#include <array>

namespace vorn::ipc {
namespace {

// In the order of ToolStatus.
constexpr std::array<std::string_view, 5> kToolStatusNames = {"unconfigured", "routed", "drifted", "disconnected",
                                                              "orphaned"};

}  // namespace

// Indexes the names by the status's number: Drifted is 2 and gives "drifted". A number above 4
// makes at() throw std::out_of_range.
std::string_view tool_status_name(ToolStatus status) { return kToolStatusNames.at(static_cast<std::size_t>(status)); }

void write_record(RecordWriter& out, ToolStatus status) { out.json().string(tool_status_name(status)); }
void write_record(RecordWriter& out, const InstallReceipt& receipt) {
  out.json().begin_object();
  write_member(out, "tool", receipt.tool);
  write_member(out, "managed_hash", receipt.managed_hash);
  write_member(out, "config_path", receipt.config_path);
  write_member(out, "backup_dir", receipt.backup_dir);
  write_member(out, "proxy_base", receipt.proxy_base);
  write_member(out, "installed_at", receipt.installed_at);
  // Left out when empty. The reader takes this member with list_or_empty, so a receipt without
  // changed files still reads back with an empty list.
  if (!receipt.changed_files.empty()) write_member(out, "changed_files", receipt.changed_files);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ToolDescriptor& descriptor) {
  out.json().begin_object();
  write_member(out, "id", descriptor.id);
  write_member(out, "name", descriptor.name);
  write_member(out, "version", descriptor.version);
  write_member(out, "config_path", descriptor.config_path);
  // Passed on even when empty, unlike a receipt's changed_files, though the reader accepts a
  // descriptor without it.
  write_member(out, "extra_paths", descriptor.extra_paths);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ToolWiring& wiring) {
  out.json().begin_object();
  // The calls run in the order the members appear in the output, so this one has to stay first to
  // keep the descriptor ahead of the id.
  write_member(out, "descriptor", wiring.descriptor);
  write_member(out, "id", wiring.id);
  write_member(out, "status", wiring.status);
  write_member(out, "receipt", wiring.receipt);
  out.json().end_object();
}

void write_record(RecordWriter& out, const DisconnectResult& result) {
  out.json().begin_object();
  write_member(out, "tool", result.tool);
  write_member(out, "restored_from_backup", result.restored_from_backup);
  // Same rule as a receipt's changed_files: no member for an empty list, and the reader fills in
  // an empty one.
  if (!result.restored_files.empty()) write_member(out, "restored_files", result.restored_files);
  out.json().end_object();
}

// Also serves the failures of a batch connect, since BatchInstallFailure is another name for this
// type. A member added here shows up in reset, resume and batch results alike.
void write_record(RecordWriter& out, const ResetFailure& failure) {
  out.json().begin_object();
  write_member(out, "tool", failure.tool);
  write_member(out, "reason", failure.reason);
  out.json().end_object();
}

// Both lists are passed on even when empty; the reader asks for them with value(), not
// list_or_empty, so they should not be made conditional here alone.
void write_record(RecordWriter& out, const ResetSummary& summary) {
  out.json().begin_object();
  write_member(out, "disconnected", summary.disconnected);
  write_member(out, "failed", summary.failed);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ResumeSummary& summary) {
  out.json().begin_object();
  write_member(out, "connected", summary.connected);
  write_member(out, "failed", summary.failed);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ConnectBatchResult& result) {
  out.json().begin_object();
  write_member(out, "installed", result.installed);
  // A single optional failure, the one that stopped the batch; failures met while rolling back go
  // in their own list below.
  write_member(out, "failed", result.failed);
  write_member(out, "rolled_back", result.rolled_back);
  write_member(out, "rollback_failures", result.rollback_failures);
  write_member(out, "preflight_path", result.preflight_path);
  out.json().end_object();
}

// Shares its table with tool_status_name, so a name's place in it must match the enum's number for
// writing and reading to agree.
ReadStatus read_value(const nlohmann::json& value, ToolStatus& out) { return read_enum(value, out, kToolStatusNames); }

ReadStatus read_value(const nlohmann::json& value, InstallReceipt& out) {
  MemberReader r(value, "InstallReceipt");
  r.string("tool", out.tool);
  r.string("managed_hash", out.managed_hash);
  r.value("config_path", out.config_path);
  r.value("backup_dir", out.backup_dir);
  r.string("proxy_base", out.proxy_base);
  // Read as a time, not as a plain string like the members around it, because the field holds a
  // parsed time.
  r.time("installed_at", out.installed_at);
  r.list_or_empty("changed_files", out.changed_files);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ToolDescriptor& out) {
  MemberReader r(value, "ToolDescriptor");
  r.string("id", out.id);
  r.string("name", out.name);
  r.optional_string("version", out.version);
  r.value("config_path", out.config_path);
  r.list_or_empty("extra_paths", out.extra_paths);
  return r.finish();
}

// The descriptor and the receipt may each be missing, while the id and the status are read as
// plain members. A row can therefore describe a tool that has only one of the two, or neither.
ReadStatus read_value(const nlohmann::json& value, ToolWiring& out) {
  MemberReader r(value, "ToolWiring");
  r.optional_value("descriptor", out.descriptor);
  r.string("id", out.id);
  r.value("status", out.status);
  r.optional_value("receipt", out.receipt);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, DisconnectResult& out) {
  MemberReader r(value, "DisconnectResult");
  r.string("tool", out.tool);
  r.boolean("restored_from_backup", out.restored_from_backup);
  r.list_or_empty("restored_files", out.restored_files);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ResetFailure& out) {
  MemberReader r(value, "ResetFailure");
  r.string("tool", out.tool);
  r.string("reason", out.reason);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ResetSummary& out) {
  MemberReader r(value, "ResetSummary");
  r.value("disconnected", out.disconnected);
  r.value("failed", out.failed);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ResumeSummary& out) {
  MemberReader r(value, "ResumeSummary");
  r.value("connected", out.connected);
  r.value("failed", out.failed);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ConnectBatchResult& out) {
  MemberReader r(value, "ConnectBatchResult");
  r.value("installed", out.installed);
  r.optional_value("failed", out.failed);
  r.value("rolled_back", out.rolled_back);
  // Accepts a result without this member, though the writer above passes it on every time.
  r.list_or_empty("rollback_failures", out.rollback_failures);
  r.value("preflight_path", out.preflight_path);
  return r.finish();
}

}  // namespace vorn::ipc
