#pragma once

#include <memory>
#include <optional>

#include "daemon/activity/request_counters.hpp"
#include "daemon/http/router.hpp"
#include "daemon/proxy/data_plane_error.hpp"

namespace vorn::daemon {

// Refuses a request that carries an origin header or a Sec-Fetch-Site other
// than "none" (a web page: browsers send the latter even where they send no
// origin, as for an image or a link), or whose first host header does not
// name the loopback interface ("127.0.0.1", "localhost" or "[::1]", any
// port); reads the headers only.
std::optional<ProxyError> check_loopback_request(const RequestHead& request);

// Middleware for the data-plane routes: answers the refusal at once, or
// hands the request on unchanged. A refusal makes no activity entry (the
// request is no tool's) and is counted in `counters` as a failed request.
Middleware data_plane_guard(std::shared_ptr<RequestCounters> counters);

}  // namespace vorn::daemon
