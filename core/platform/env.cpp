/*
 * Reads and changes environment variables, copying values into strings so that later changes to
 * the environment do not affect them.
 */
#include "core/platform/env.hpp"

#include <cstdlib>

namespace vorn::core::platform {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_var_nonempty(const char* name) {
  auto value = env_var(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The last argument 0 keeps an existing value, even an empty one.
void set_env_default(const char* name, const char* value) { ::setenv(name, value, 0); }

void put_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace vorn::core::platform
