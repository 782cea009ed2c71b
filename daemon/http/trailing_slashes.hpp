#pragma once

#include <string>

namespace vorn::daemon {

// A base URL with every trailing "/" removed, so a path can be appended.
std::string strip_trailing_slashes(std::string url);

}  // namespace vorn::daemon
