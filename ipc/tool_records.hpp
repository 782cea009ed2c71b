#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"
#include "manifest/manifest.hpp"

namespace vorn::ipc {

using manifest::InstallReceipt;

// What detection found of one tool.
struct ToolDescriptor {
  std::string id;
  std::string name;
  std::optional<std::string> version;
  std::filesystem::path config_path;
  std::vector<std::filesystem::path> extra_paths;

  bool operator==(const ToolDescriptor&) const = default;
};

enum class ToolStatus : std::uint8_t {
  Unconfigured = 0,
  Routed = 1,
  Drifted = 2,
  Disconnected = 3,
  Orphaned = 4,
};

// "unconfigured", "routed", "drifted", "disconnected", "orphaned".
std::string_view tool_status_name(ToolStatus status);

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
  // The files the disconnect put back (or removed, where the connect made
  // them); written only when there is one.
  std::vector<std::filesystem::path> restored_files;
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

ReadStatus read_value(const nlohmann::json& value, ToolStatus& out);
ReadStatus read_value(const nlohmann::json& value, ToolDescriptor& out);
ReadStatus read_value(const nlohmann::json& value, ToolWiring& out);
ReadStatus read_value(const nlohmann::json& value, DisconnectResult& out);
ReadStatus read_value(const nlohmann::json& value, ResetFailure& out);
ReadStatus read_value(const nlohmann::json& value, ResetSummary& out);
ReadStatus read_value(const nlohmann::json& value, ResumeSummary& out);
ReadStatus read_value(const nlohmann::json& value, ConnectBatchResult& out);

}  // namespace vorn::ipc
