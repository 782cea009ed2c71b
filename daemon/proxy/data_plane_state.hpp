#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "daemon/proxy/answer_decoder.hpp"
#include "daemon/proxy/concurrency_limit.hpp"
#include "daemon/proxy/upstream_client.hpp"
#include "daemon/proxy/upstream_target.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon {

// How much the data plane takes on at once beyond its concurrent requests.
struct DataPlaneLimits {
  // Requests waiting for one of the concurrent slots, and how long each may
  // wait. A waiting request holds its connection and its head, nothing more.
  WaitingLine line{.length = 256, .max_wait = std::chrono::seconds(120)};
  // What decoding compressed answers (for their usage) may take, all
  // answers together.
  std::size_t decoding = 64 * 1024 * 1024;
};

// What the data-plane routes work with: the forwarding client, the daemon
// state, the limit of requests waiting for an upstream answer at once with
// the line of those waiting for their turn, the memory that decoding
// answers may take, and the upstream target of the configuration in force.
struct DataPlaneState {
  std::shared_ptr<UpstreamClient> client;
  DaemonState state;
  std::shared_ptr<ConcurrencyLimit> limit;
  std::shared_ptr<DecoderBudget> decoding;
  std::shared_ptr<UpstreamTargetCell> targets;

  static DataPlaneState create(std::shared_ptr<UpstreamClient> client, DaemonState state,
                               DataPlaneLimits limits = {});
};

}  // namespace vorn::daemon
