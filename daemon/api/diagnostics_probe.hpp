#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace vorn::daemon::api {

// HEAD to the URL without a key, 5 s for the whole exchange; the whole
// milliseconds until the answer's head arrived, whatever its status, or none
// when no answer came. The body is never read.
boost::asio::awaitable<std::optional<std::uint32_t>> probe_upstream_health(std::string url);

}  // namespace vorn::daemon::api
