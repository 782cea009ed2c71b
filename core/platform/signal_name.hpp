#pragma once

#include <string>

namespace vorn::core::platform {

// A signal as logs name it: "SIGTERM" for 15; its number where it has no
// name.
std::string signal_name(int sig);

}  // namespace vorn::core::platform
