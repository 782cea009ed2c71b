#pragma once

#include <optional>
#include <string>

namespace vorn::core::platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> env_var(const char* name);

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> env_var_nonempty(const char* name);

}  // namespace vorn::core::platform
