#pragma once

#include "daemon/http/router.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// The control API: GET /api/version open to anyone, every other route behind
// the IPC bearer token. Merged into the daemon's router after "/healthz" and
// the data plane.
Router build_api_router(const DaemonState& state);

}  // namespace vorn::daemon::api
