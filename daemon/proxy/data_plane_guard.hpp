#pragma once

#include <optional>

#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/router.hpp"

namespace vorn::daemon {

// Refuses a request that carries an origin header or a Sec-Fetch-Site other
// than "none" (a web page: browsers send the latter even where they send no
// origin, as for an image or a link), or whose first host header does not
// name the loopback interface ("127.0.0.1", "localhost" or "[::1]", any
// port); reads the headers only.
std::optional<ProxyError> check_loopback_request(const RequestHead& request);

// Middleware for the data-plane routes: answers the refusal at once, or
// hands the request on unchanged.
asio::awaitable<Reply> data_plane_guard(Exchange& exchange, const Handler& next);

}  // namespace vorn::daemon
