/*
 * Builds the diagnostics report from the upstream probe, the manifest, the connectors, the log
 * ring and the request history. `collect_diagnostics` awaits the probe first, then runs the
 * blocking reads one after another, and finishes with `with_current_history`, which also renews
 * cached reports. A worker that fails leaves its field as it was, so the rest of the report still
 * goes out.
 */
#include "daemon/api/diagnostics_report.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include <fmt/format.h>

#include "connectors/earlier_shell_blocks.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/tool_names.hpp"
#include "daemon/http/trailing_slashes.hpp"
#include "daemon/logging/logging.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {
namespace {

// Counts lines of every level: an error further back is not found, even when fewer than 20 turned
// up.
constexpr std::uint64_t kErrorSearchLines = 500;
constexpr std::size_t kMaxRecentErrors = 20;

// The status decides first: 200 with an error message is still "ok", while 302 without one gives
// "error: status 302".
std::string outcome_of(const ActivityRecord& record) {
  if (record.status_code >= 200 && record.status_code <= 299) return "ok";
  if (record.error_message) return fmt::format("error: {}", *record.error_message);
  return fmt::format("error: status {}", record.status_code);
}

ipc::ToolHealthRow health_row(const DaemonState& state, const std::string& id, const connectors::Connector& connector,
                              const manifest::Manifest& manifest) {
  const auto it = manifest.tools.find(id);
  // Null for a tool the manifest doesn't list; the connector is asked for its status all the same.
  const ipc::InstallReceipt* receipt = it == manifest.tools.end() ? nullptr : &it->second;
  const auto status = connector.status(receipt).value_or(ipc::ToolStatus::Unconfigured);

  ipc::ToolHealthRow row;
  row.tool = id;
  row.name = std::string(connector.display_name());
  // A detection that fails says nothing either way.
  if (auto found = connector.detect()) row.installed = found->has_value();
  // A drifted tool counts as wired too, so both flags can be true at once.
  row.wired = status == ipc::ToolStatus::Routed || status == ipc::ToolStatus::Drifted;
  row.drift_detected = status == ipc::ToolStatus::Drifted;
  if (state.history) {
    if (auto last = state.history->last_request_for_tool(id)) {
      row.last_request_ts = last->ts;
      row.last_request_outcome = outcome_of(*last);
    }
  }
  return row;
}

bool is_https(std::string_view base) { return base.starts_with("https://"); }

}  // namespace

std::vector<ipc::ToolHealthRow> collect_tool_health(const DaemonState& state) {
  auto manifest = state.load_manifest();
  if (!manifest) return {};
  std::vector<ipc::ToolHealthRow> rows;
  // The id map is ordered by the ids' bytes.
  for (const auto& [id, connector] : state.connectors->by_id) rows.push_back(health_row(state, id, *connector, *manifest));
  return rows;
}

namespace {

// "Codex request answered 502: send to …: Couldn't connect to server".
std::string error_entry_text(const DaemonState& state, const ActivityRecord& entry) {
  // Falls back from the display name to the raw id, and without an id to "A", which reads "A
  // request answered 502".
  const std::string who = tool_name(state, entry.tool_id).value_or(entry.tool_id.value_or("A"));
  if (!entry.error_message) return fmt::format("{} request answered {}", who, entry.status_code);
  return fmt::format("{} request answered {}: {}", who, entry.status_code, *entry.error_message);
}

}  // namespace

// Each source may give up to 20 entries, since either alone could hold the newest 20. With 15 log
// lines and 12 failed requests, the 27 are sorted by time and the 7 oldest dropped.
std::vector<ipc::LogLine> recent_errors(const DaemonState& state) {
  std::vector<ipc::LogLine> errors = recent_error_lines(*state.log_ring);
  if (state.history) {
    history::ActivityFilter failed;
    failed.errors_only = true;
    for (const ActivityRecord& entry : state.history->page(failed, kMaxRecentErrors)) {
      errors.push_back(make_log_line(spdlog::level::err, error_entry_text(state, entry), entry.ts));
    }
  }
  // The sort is stable, so at equal times log lines stay ahead of history entries.
  std::stable_sort(errors.begin(), errors.end(),
                   [](const ipc::LogLine& a, const ipc::LogLine& b) { return a.ts < b.ts; });
  if (errors.size() > kMaxRecentErrors) {
    errors.erase(errors.begin(), errors.end() - static_cast<std::ptrdiff_t>(kMaxRecentErrors));
  }
  return errors;
}

asio::awaitable<ipc::DiagnosticsReport> with_current_history(DaemonState state, ipc::DiagnosticsReport report) {
  report.history_problem = state.history ? state.history->problem() : std::nullopt;
  auto read = [state] { return recent_errors(state); };
  auto errors = co_await run_blocking(std::move(read));
  // When the worker fails, the errors already in the report stay, which for a cached report are
  // those from its collection.
  if (errors) report.recent_errors = std::move(*errors);
  co_return report;
}

std::vector<ipc::LogLine> recent_error_lines(const LogRing& ring) {
  std::vector<ipc::LogLine> lines = ring.tail(kErrorSearchLines).lines;
  std::vector<ipc::LogLine> errors;
  // Walks from the newest line back so that the limit keeps the newest errors, then reverses them
  // into time order. Moving lines out is fine because `lines` is a local copy.
  for (auto it = lines.rbegin(); it != lines.rend() && errors.size() < kMaxRecentErrors; ++it) {
    if (it->level == "ERROR") errors.push_back(std::move(*it));
  }
  std::reverse(errors.begin(), errors.end());
  return errors;
}

asio::awaitable<ipc::DiagnosticsReport> collect_diagnostics(DaemonState state, HealthProbe probe) {
  ipc::DiagnosticsReport report;
  report.daemon_uptime_secs = state.uptime_secs();
  const std::string base = state.proxy_config->read([](const ProxyConfig& c) { return c.upstream_base; });
  const std::optional<std::uint32_t> latency = co_await probe(strip_trailing_slashes(base) + "/health");
  report.upstream_reachable = latency.has_value();
  report.upstream_latency_ms = latency;
  // Set only after an answer: over https, one of any status means the TLS handshake succeeded. A
  // plain http base gives false.
  if (latency) report.upstream_tls_valid = is_https(base);
  // Waits for the manifest lock: off the request's own thread.
  auto health = [state] { return collect_tool_health(state); };
  auto rows = co_await run_blocking(std::move(health));
  if (rows) report.tools_health = std::move(*rows);
  auto find_exports = [] { return connectors::files_with_earlier_shell_blocks(); };
  auto exports = co_await run_blocking(std::move(find_exports));
  if (exports) report.edited_shell_exports = std::move(*exports);
  ipc::DiagnosticsReport current = co_await with_current_history(state, std::move(report));
  // Stamped after the last read, so the time is not earlier than anything the report contains.
  current.generated_at = state.clock->utc_now();
  co_return current;
}

}  // namespace vorn::daemon::api
