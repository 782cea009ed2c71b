#pragma once

#include <memory>

#include "daemon/api/diagnostics_cache.hpp"
#include "daemon/api/diagnostics_report.hpp"
#include "daemon/http/router.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// GET /api/diagnostics answers the cached report while it is fresh, else
// collects, stores and answers a new one; POST /api/diagnostics/test always
// collects anew. Both always answer 200.
asio::awaitable<Response> api_diagnostics(DaemonState state, std::shared_ptr<DiagnosticsCache> cache,
                                          HealthProbe probe);
asio::awaitable<Response> api_diagnostics_test(DaemonState state, std::shared_ptr<DiagnosticsCache> cache,
                                               HealthProbe probe);

// The two routes' handlers, sharing one cache that lives as long as they do.
struct DiagnosticsRoutes {
  Handler report;  // GET /api/diagnostics
  Handler test;    // POST /api/diagnostics/test
};
DiagnosticsRoutes diagnostics_routes(const DaemonState& state, HealthProbe probe);

}  // namespace vorn::daemon::api
