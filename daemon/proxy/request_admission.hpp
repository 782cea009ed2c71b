#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "daemon/state/daemon_state.hpp"
#include "daemon/cap/daily_cap.hpp"
#include "daemon/http/http_exchange.hpp"
#include "daemon/proxy/concurrency_limit.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "manifest/settings.hpp"

// Whether a request goes on to the upstream now, and the data plane's
// answer when it does not.
namespace vorn::daemon {

// Why a request is held back: an error of the data plane's own, or the
// day's spend at the cap, which a model request is refused for in the
// shape of its API.
using Holdback = std::variant<ProxyError, CapStanding>;

// Nothing while the request may go on: the proxy runs and, for a model
// request, the day's spend is below the cap of `settings`, the request's
// copy of them (without a cap, the day is not looked at).
std::optional<Holdback> holdback(const DaemonState& state, const manifest::Settings& settings,
                                 std::string_view api_path);

// The refusal of a request that got no slot; none for one whose tool left.
std::optional<ProxyError> line_refusal(ConcurrencyLimit::Refusal refusal);

// The refusal of a request whose body could not be read: the tool's own
// faults are 4xx, which SDKs do not send again.
ProxyError body_refusal(const BodyError& error);

}  // namespace vorn::daemon
