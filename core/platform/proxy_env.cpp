#include "core/platform/proxy_env.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include <unistd.h>

#include "core/ascii.hpp"
#include "core/platform/env.hpp"

namespace vorn::core::platform {
namespace {

bool is_plain_http(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  return ascii_iequals(url.substr(0, kScheme.size()), kScheme);
}

// Every name asked for starts "ht", "HT", "al" or "AL": most entries are
// passed over on their first two bytes.
bool could_be_proxy_name(const char* entry) {
  switch (entry[0]) {
    case 'h': return entry[1] == 't';
    case 'H': return entry[1] == 'T';
    case 'a': return entry[1] == 'l';
    case 'A': return entry[1] == 'L';
    default: return false;
  }
}

}  // namespace

std::optional<std::string> uppercase_http_proxy_for(std::string_view url) {
  if (!is_plain_http(url)) return std::nullopt;
  if (env_var("http_proxy")) return std::nullopt;
  return env_var_nonempty("HTTP_PROXY");
}

bool http_proxy_variable_set() {
  // Asked for every request, so the environment is walked once rather than
  // once per name. As with getenv, the first entry of a name is the one
  // that counts.
  static constexpr std::array<std::string_view, 6> kNames = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  unsigned seen = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    if (!could_be_proxy_name(text)) continue;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const std::string_view name = kNames[i];
      if ((seen & (1u << i)) != 0 || std::strncmp(text, name.data(), name.size()) != 0 || text[name.size()] != '=') {
        continue;
      }
      if (text[name.size() + 1] != '\0') return true;
      seen |= 1u << i;
    }
  }
  return false;
}

}  // namespace vorn::core::platform
