#include "core/api_key.hpp"

#include "core/build_config.hpp"

namespace vorn::core {

bool is_valid_api_key_format(std::string_view key) {
  constexpr std::string_view prefix = build::kApiKeyPrefix;
  if (key.size() < 20) return false;
  if (!key.starts_with(prefix)) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vorn::core
