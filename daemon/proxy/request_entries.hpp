#pragma once

#include <chrono>
#include <optional>

#include "daemon/cap/daily_cap.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/data_plane_path.hpp"
#include "daemon/proxy/data_plane_state.hpp"
#include "daemon/proxy/upstream_exchange.hpp"

// The activity entries the data plane makes of a request: model requests
// only, one each, from the answer's capture or for the data plane's own
// refusal or failure.
namespace vorn::daemon {

using PlaneClock = std::chrono::steady_clock;

// Whether the request makes an entry: model answers only.
bool is_recorded(const DataPlaneState& plane, const DataPlanePath& path);

// The answer's routing facts. Without a tier from the answer, the entry's
// is the model the upstream was sent.
RoutingHeaders entry_facts(const HeaderList& answer_headers, const RequestFacts& request);

// The answer's capture; none for a request that makes no entry. Its cost
// counts toward the day from here, before the request's slot is given
// back, so the requests admitted after see it.
std::optional<ActivityCapture> capture_for(const DataPlaneState& plane, const DataPlanePath& path,
                                           const UpstreamHead& head, unsigned status, RequestFacts request,
                                           PlaneClock::time_point start);

// The answer to a request the data plane refuses or fails itself, with its
// entry: its tool, the status and the message the tool got, no spend.
Response own_error(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                   PlaneClock::time_point start, const ProxyError& error);

// The answer to a model request refused at the daily cap, in its API's
// shape, with its entry; counted as a failure.
Response refused_at_cap(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                        PlaneClock::time_point start, const CapStanding& reached);

}  // namespace vorn::daemon
