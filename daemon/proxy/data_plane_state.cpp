#include "daemon/proxy/data_plane_state.hpp"

#include "daemon/proxy/data_plane_error.hpp"

namespace vorn::daemon {

DataPlaneState DataPlaneState::create(std::shared_ptr<UpstreamClient> client, DaemonState state,
                                      DataPlaneLimits limits) {
  return DataPlaneState{std::move(client), std::move(state),
                        std::make_shared<ConcurrencyLimit>(ProxyError::kConcurrencyLimit, limits.line),
                        std::make_shared<DecoderBudget>(limits.decoding)};
}

}  // namespace vorn::daemon
