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
  for (char c : key) {
    if (!is_key_char(c)) return false;
  }
  return true;
}

std::string redact_api_keys(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at)) {
    std::size_t end = at + kPrefix.size();
    while (end < text.size() && is_key_char(text[end])) ++end;
    if (end - at < kMinKeyLength) {
      at = end;  // a prefix later in this run would end at the same place, even shorter
      continue;
    }
    out.append(text, copied, at - copied);
    out.append(replacement);
    copied = at = end;
  }
  out.append(text, copied);
  return out;
}

}  // namespace vorn::core
