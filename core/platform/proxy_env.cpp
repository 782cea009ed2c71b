#include "core/platform/proxy_env.hpp"

#include <cstdlib>

#include "core/ascii.hpp"
#include "core/platform/env.hpp"

namespace vorn::core::platform {
namespace {

bool is_plain_http(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  return ascii_iequals(url.substr(0, kScheme.size()), kScheme);
}

}  // namespace

std::optional<std::string> uppercase_http_proxy_for(std::string_view url) {
  if (!is_plain_http(url)) return std::nullopt;
  if (env_var("http_proxy")) return std::nullopt;
  return env_var_nonempty("HTTP_PROXY");
}

bool http_proxy_variable_set() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace vorn::core::platform
