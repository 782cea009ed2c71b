#pragma once

#include "daemon/http/router.hpp"
#include "daemon/proxy/data_plane_state.hpp"

namespace vorn::daemon {

// The data plane's routes behind the loopback guard: every path under
// "/v1/", and the same under a tool's "/t/<tool id>", for every method.
Router data_plane_router(DataPlaneState plane);

// The answer for a path that no route serves: the data-plane 404 body.
asio::awaitable<Reply> data_plane_fallback(Exchange& exchange);

// Builds the control API's router. The control API is a library built on
// this one, so the program hands its builder in.
using ControlApiBuilder = Router (*)(const DaemonState&);

// The daemon's router: "/healthz", then the guarded data plane, then the
// control API routes (none without a builder); every other path gets the
// data-plane 404.
Router build_router(DataPlaneState plane, ControlApiBuilder control_api = nullptr);

}  // namespace vorn::daemon
