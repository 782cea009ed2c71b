/*
 * Splits a raw query at '&' and each pair at its first '=', and decodes only afterwards, so an
 * escaped "%26" or "%3D" stays inside its name or value.
 */
#include "desktop/auth/query_pairs.hpp"

#include "core/percent_decode.hpp"

namespace vorn::desktop::auth {

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pieces are skipped: "a=1&&b" gives ("a", "1") and ("b", "").
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    pairs.emplace_back(core::form_decode(pair.substr(0, eq)), core::form_decode(value));
  }
  return pairs;
}

}  // namespace vorn::desktop::auth
