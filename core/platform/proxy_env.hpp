#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::core::platform {

// libcurl reads lower-case http_proxy only (a CGI precaution that does not
// apply here), so for an http:// URL the upper-case HTTP_PROXY is passed on
// by hand; none when the lower-case one is set or the URL is not http://.
std::optional<std::string> uppercase_http_proxy_for(std::string_view url);

}  // namespace vorn::core::platform
