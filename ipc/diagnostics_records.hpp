#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.hpp"
#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"
#include "ipc/log_records.hpp"

namespace vorn::ipc {

// One row per registered connector.
struct ToolHealthRow {
  std::string tool;
  bool wired = false;
  bool drift_detected = false;
  std::optional<core::UtcTime> last_request_ts;
  std::optional<std::string> last_request_outcome;
  // The tool's name as its connector gives it, and whether the tool is
  // installed here, written after the members above (read as the id and
  // as unknown from a daemon that does not say).
  std::string name;
  std::optional<bool> installed;
};

struct DiagnosticsReport {
  std::uint64_t daemon_uptime_secs = 0;
  bool upstream_reachable = false;
  std::optional<std::uint32_t> upstream_latency_ms;
  std::optional<bool> upstream_tls_valid;
  std::vector<ToolHealthRow> tools_health;
  std::vector<LogLine> recent_errors;
  core::UtcTime generated_at{};
  // "history not saved: <reason>" (or a damaged file set aside); none
  // while the history is kept.
  std::optional<std::string> history_problem;
  // Shell start-up files that still export OPENAI_API_BASE and
  // OPENAI_API_KEY for an earlier Vorn (the block was edited, so it was not
  // removed at start). Written only when there is one.
  std::vector<std::filesystem::path> edited_shell_exports;
};

void write_record(RecordWriter& out, const ToolHealthRow& row);
void write_record(RecordWriter& out, const DiagnosticsReport& report);

ReadStatus read_value(const nlohmann::json& value, ToolHealthRow& out);
ReadStatus read_value(const nlohmann::json& value, DiagnosticsReport& out);

}  // namespace vorn::ipc
