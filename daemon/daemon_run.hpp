#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/http_server.hpp"
#include "daemon/router.hpp"

namespace vorn::daemon {

// Builds the control API's router. The control API is a library built on
// this one, so the program hands its builder in.
using ControlApiBuilder = Router (*)(const DaemonState&);

// The complete router: "/healthz", then the guarded data plane, then the
// control API; every other path gets the data plane's 404.
Router build_router(const DaemonState& state, ControlApiBuilder control_api);

// Serves on the bound listener until SIGINT or SIGTERM, then stops
// accepting, lets every exchange in progress finish and removes
// ~/.vorn/daemon.pid.
asio::awaitable<core::Status> daemon_run(HttpServer& server, std::uint16_t port, DaemonState state,
                                         ControlApiBuilder control_api);

// Removes ~/.vorn/daemon.pid when it exists; a failure is logged.
void remove_pid_file();

}  // namespace vorn::daemon
