#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::core::platform {

// libcurl reads lower-case http_proxy only (a CGI precaution that does not
// apply here), so for an http:// URL the upper-case HTTP_PROXY is passed on
// by hand; none when the lower-case one is set or the URL is not http://.
std::optional<std::string> uppercase_http_proxy_for(std::string_view url);

// Whether any proxy variable that could apply to an http or https request
// is set (either case, empty counting as unset, as libcurl reads them).
// NO_PROXY is not looked at: requests under a proxy variable are left to
// libcurl, which applies it.
bool http_proxy_variable_set();

}  // namespace vorn::core::platform
