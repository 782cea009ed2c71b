#pragma once

#include <string_view>

namespace vorn::core {

// Lengths may differ early (a length is not secret); equal lengths are
// compared in time independent of where the bytes differ. An empty token
// never matches.
bool tokens_equal(std::string_view presented, std::string_view expected);

}  // namespace vorn::core
