#pragma once

#include <optional>
#include <string>

namespace vorn::core::platform {

// The machine's host name from gethostname(); nothing when it fails or is
// empty.
std::optional<std::string> host_name();

}  // namespace vorn::core::platform
