#pragma once

#include <optional>
#include <string>

namespace vorn::core::platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> env_var(const char* name);

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> env_var_nonempty(const char* name);

// Sets the variable unless it is set already (a user's value wins). Before
// any thread exists: the environment is not guarded.
void set_env_default(const char* name, const char* value);

// Sets the variable, or removes it when `value` is none. Before any thread
// exists, as above.
void put_env(const char* name, const std::optional<std::string>& value);

}  // namespace vorn::core::platform
