#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon::api {

// The path's segment at `index` (0 is the one after the leading "/"),
// percent-decoded. A segment that does not decode to UTF-8 text is refused
// with 400 and a plain-text body beginning "Invalid URL: ".
std::expected<std::string, Response> path_parameter(std::string_view path, std::size_t index);

}  // namespace vorn::daemon::api
