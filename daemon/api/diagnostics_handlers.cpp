/*
 * Serves the diagnostics routes from one shared cache. The plain report reuses a fresh cached one
 * after renewing its history part, while the test route goes straight to collecting, and what it
 * stores also serves later plain requests. Nothing holds a lock across a collection, so two
 * requests at once may both collect, and the later store stays.
 */
#include "daemon/api/diagnostics_handlers.hpp"

#include "daemon/api/record_writer.hpp"

namespace vorn::daemon::api {
namespace {

asio::awaitable<ipc::DiagnosticsReport> collect_and_store(const DaemonState& state, DiagnosticsCache& cache,
                                                          const HealthProbe& probe) {
  ipc::DiagnosticsReport report = co_await collect_diagnostics(state, probe);
  // The clock is read after the collection, so the time spent on the probe does not shorten the
  // report's freshness.
  cache.store(report, state.clock->steady_now());
  co_return report;
}

}  // namespace

asio::awaitable<Response> api_diagnostics(DaemonState state, std::shared_ptr<DiagnosticsCache> cache,
                                          HealthProbe probe) {
  std::optional<ipc::DiagnosticsReport> fresh = cache->get_fresh(state.clock->steady_now());
  // The renewed copy is not stored back, so repeated requests don't extend the cached report's
  // life.
  if (fresh) {
    // The probe's outcome is kept a while; the history's state is read now.
    ipc::DiagnosticsReport current = co_await with_current_history(state, std::move(*fresh));
    co_return write_json_answer(current);
  }
  co_return write_json_answer(co_await collect_and_store(state, *cache, probe));
}

asio::awaitable<Response> api_diagnostics_test(DaemonState state, std::shared_ptr<DiagnosticsCache> cache,
                                               HealthProbe probe) {
  co_return write_json_answer(co_await collect_and_store(state, *cache, probe));
}

DiagnosticsRoutes diagnostics_routes(const DaemonState& state, HealthProbe probe) {
  auto cache = std::make_shared<DiagnosticsCache>();
  auto route = [&](auto handler) -> Handler {
    // Captures by value, since the handlers outlive this call; the copied pointer keeps the cache
    // alive.
    return [state, cache, probe, handler](Exchange&) -> asio::awaitable<Reply> {
      co_return co_await handler(state, cache, probe);
    };
  };
  return {route(api_diagnostics), route(api_diagnostics_test)};
}

}  // namespace vorn::daemon::api
