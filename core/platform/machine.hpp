#pragma once

#include <string>

namespace vorn::core::platform {

// The processor architecture as `uname -m` prints it ("x86_64", "aarch64");
// "unknown" when the kernel does not say.
std::string machine_name();

}  // namespace vorn::core::platform
