/*
 * Assembles the daemon's routes: health check, guarded model API paths, optional control API, and
 * a not-found answer for whatever matches none of them.
 */
#include "daemon/proxy/data_plane_router.hpp"

#include "daemon/http/healthz.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/data_plane_guard.hpp"
#include "daemon/proxy/proxy_handler.hpp"

namespace vorn::daemon {

Router data_plane_router(DataPlaneState plane) {
  // Each route's handler holds this pointer, so the state outlives this call and both routes read
  // the same const copy.
  auto shared = std::make_shared<const DataPlaneState>(std::move(plane));
  Router router;
  for (std::string path : {"/v1/*", "/t/:tool/v1/*"}) {
    router.route_any_method(std::move(path), [shared](Exchange& exchange) { return proxy_handler(*shared, exchange); });
  }
  router.layer(data_plane_guard(shared->state.counters));
  return router;
}

asio::awaitable<Reply> data_plane_fallback(Exchange& exchange) {
  co_return ProxyError::not_found(std::string(exchange.path())).into_response();
}

Router build_router(DataPlaneState plane, ControlApiBuilder control_api) {
  Router router = healthz_router();
  // Copied before the next statement moves `plane` away; `control_api` still needs it.
  const DaemonState state = plane.state;
  router.merge(data_plane_router(std::move(plane)));
  if (control_api) router.merge(control_api(state));
  router.fallback(data_plane_fallback);
  return router;
}

}  // namespace vorn::daemon
