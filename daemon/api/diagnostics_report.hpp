#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "daemon/logging/log_ring.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/diagnostics_records.hpp"

namespace vorn::daemon::api {

// One row per registered tool, in byte order of the ids; empty when the
// manifest cannot be loaded. A failed status check counts as unconfigured.
std::vector<ipc::ToolHealthRow> collect_tool_health(const DaemonState& state);

// The newest 20 ERROR lines among the newest 500 lines, oldest first.
std::vector<ipc::LogLine> recent_error_lines(const LogRing& ring);

// The newest 20 errors, oldest first: the ERROR lines among the newest 500
// log lines, and the activity entries of requests that ended in an error
// (the data plane's own refusals and failures included) as lines that name
// the tool, the status and what it was told. Blocking: it may read the
// history file.
std::vector<ipc::LogLine> recent_errors(const DaemonState& state);

// The report with what it says of the history read now: the history's
// problem and the recent errors. A report answered from the cache gets them
// at each request, so they never lag behind the log.
boost::asio::awaitable<ipc::DiagnosticsReport> with_current_history(DaemonState state,
                                                                    ipc::DiagnosticsReport report);

// Sends the health probe to the URL; the milliseconds until the answer's
// head arrived, none when no answer came.
using HealthProbe = std::function<boost::asio::awaitable<std::optional<std::uint32_t>>(std::string url)>;

// A fresh report: uptime, the probe of "{base}/health", the tools, the
// recent errors, and `generated_at` last. Never fails.
boost::asio::awaitable<ipc::DiagnosticsReport> collect_diagnostics(DaemonState state, HealthProbe probe);

}  // namespace vorn::daemon::api
