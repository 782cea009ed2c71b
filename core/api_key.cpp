/*
 * Checks only the shape of a key, cheapest test first: length, then prefix, then each character.
 */
#include "core/api_key.hpp"

#include "core/build_config.hpp"

namespace vorn::core {
namespace {

constexpr std::string_view kPrefix = build::kApiKeyPrefix;
constexpr std::size_t kMinKeyLength = 20;

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool is_valid_api_key_format(std::string_view key) {
  if (key.size() < kMinKeyLength) return false;
  if (!key.starts_with(kPrefix)) return false;
  // The loop covers the prefix as well, so the prefix itself must consist of allowed characters.
  for (char c : key) {
    if (!is_key_char(c)) return false;
  }
  return true;
}

}  // namespace vorn::core
