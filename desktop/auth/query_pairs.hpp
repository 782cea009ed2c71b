#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::desktop::auth {

// The name/value pairs of a raw query, in order, each decoded as
// application/x-www-form-urlencoded by the shared decoder.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

}  // namespace vorn::desktop::auth
