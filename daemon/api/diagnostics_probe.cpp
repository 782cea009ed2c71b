/*
 * Measures how long the upstream takes to answer a HEAD request, giving a number for any answer
 * and nothing for a failed call.
 */
#include "daemon/api/diagnostics_probe.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "daemon/api/upstream_call.hpp"

namespace vorn::daemon::api {

boost::asio::awaitable<std::optional<std::uint32_t>> probe_upstream_health(std::string url) {
  constexpr std::chrono::seconds kProbeTimeLimit{5};
  UpstreamRequest request;
  request.method = "HEAD";
  request.url = std::move(url);
  const auto call = co_await UpstreamCall::send(std::move(request), kProbeTimeLimit);
  if (!call) co_return std::nullopt;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(call->waited()).count();
  constexpr auto kMax = static_cast<long long>(std::numeric_limits<std::uint32_t>::max());
  // Clamped before narrowing: 4294967296 ms would wrap to 0, but becomes 4294967295.
  co_return static_cast<std::uint32_t>(std::clamp<long long>(millis, 0, kMax));
}

}  // namespace vorn::daemon::api
