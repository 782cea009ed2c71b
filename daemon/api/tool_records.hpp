#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connectors/connector.hpp"
#include "daemon/api/record_writer.hpp"
#include "manifest/manifest.hpp"

namespace vorn::daemon::api {

using connectors::ToolDescriptor;
using connectors::ToolStatus;
using manifest::InstallReceipt;

// One row of the tool list; `descriptor` comes first on the wire.
struct ToolWiring {
  std::optional<ToolDescriptor> descriptor;
  std::string id;
  ToolStatus status = ToolStatus::Orphaned;
  std::optional<InstallReceipt> receipt;
};

struct DisconnectResult {
  std::string tool;
  bool restored_from_backup = false;
};

// A tool whose unwiring or rewiring failed, with the failure's message.
struct ResetFailure {
  std::string tool;
  std::string reason;
};

// The failure that stopped a batch connect; the same form as ResetFailure.
using BatchInstallFailure = ResetFailure;

struct ResetSummary {
  std::vector<DisconnectResult> disconnected;
  std::vector<ResetFailure> failed;
};

struct ResumeSummary {
  std::vector<std::string> connected;
  std::vector<ResetFailure> failed;
};

struct ConnectBatchResult {
  std::vector<InstallReceipt> installed;
  std::optional<BatchInstallFailure> failed;
  std::vector<std::string> rolled_back;
  std::vector<BatchInstallFailure> rollback_failures;
  std::filesystem::path preflight_path;
};

void write_record(RecordWriter& out, ToolStatus status);
void write_record(RecordWriter& out, const InstallReceipt& receipt);
void write_record(RecordWriter& out, const ToolDescriptor& descriptor);
void write_record(RecordWriter& out, const ToolWiring& wiring);
void write_record(RecordWriter& out, const DisconnectResult& result);
void write_record(RecordWriter& out, const ResetFailure& failure);
void write_record(RecordWriter& out, const ResetSummary& summary);
void write_record(RecordWriter& out, const ResumeSummary& summary);
void write_record(RecordWriter& out, const ConnectBatchResult& result);

}  // namespace vorn::daemon::api
