#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "daemon/http/http_server.hpp"
#include "daemon/http/router.hpp"
#include "daemon/proxy/data_plane_router.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon {

// Serves on the bound listener until SIGINT or SIGTERM, then stops
// accepting, lets every exchange in progress finish, closes the history
// (which writes what waits) and removes ~/.vorn/daemon.pid. Connections, and the upstream transfers they start, are
// spread over `workers`, each of which runs on one thread.
asio::awaitable<core::Status> daemon_run(HttpServer& server, std::uint16_t port, DaemonState state,
                                         ControlApiBuilder control_api, std::vector<asio::any_io_executor> workers);

// Removes ~/.vorn/daemon.pid when it exists; a failure is logged.
void remove_pid_file();

}  // namespace vorn::daemon
