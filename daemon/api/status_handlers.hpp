#pragma once

#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/status_records.hpp"

namespace vorn::daemon::api {

// True while ~/.vorn/paused.json exists, whatever its kind; false when the
// folder cannot be had or the entry cannot be inspected.
bool is_paused();

// Reads the proxy configuration and then, under its read lock, the proxy
// state; the pause test runs while both are held. Shared with the menu.
ipc::DaemonStatus build_daemon_status(const DaemonState& state);

Response api_version(const DaemonState& state);
Response api_status(const DaemonState& state);
Response api_metrics(const DaemonState& state);
Response api_proxy_start(const DaemonState& state);
Response api_proxy_stop(const DaemonState& state);

}  // namespace vorn::daemon::api
