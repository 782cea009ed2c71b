#include "daemon/proxy/data_plane_state.hpp"

#include "daemon/proxy/data_plane_error.hpp"

namespace vorn::daemon {

DataPlaneState DataPlaneState::create(std::shared_ptr<UpstreamClient> client, DaemonState state,
                                      DataPlaneLimits limits) {
  auto limit = std::make_shared<ConcurrencyLimit>(ProxyError::kConcurrencyLimit, limits.line);
  // Requests waiting for a slot learn of a stop at once, not when a slot
  // frees.
  state.proxy_state->watch([weak = std::weak_ptr<ConcurrencyLimit>(limit)](ProxyState next) {
    auto line = weak.lock();
    if (line && next == ProxyState::Stopped) line->turn_away(ConcurrencyLimit::Refusal::Stopped);
  });
  return DataPlaneState{std::move(client), std::move(state), std::move(limit),
                        std::make_shared<DecoderBudget>(limits.decoding), std::make_shared<UpstreamTargetCell>()};
}

}  // namespace vorn::daemon
