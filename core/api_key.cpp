#include "core/api_key.hpp"

#include <optional>
#include <vector>

#include "core/build_config.hpp"
#include "core/hex.hpp"

namespace vorn::core {
namespace {

constexpr std::string_view kPrefix = build::kApiKeyPrefix;
constexpr std::size_t kMinKeyLength = 20;

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// `text` with each key-shaped run of `plain` replaced: the prefix, then key
// characters as far as they go, 20 bytes or more in all. Byte i of `plain`
// starts at origin(i) in `text`, and origin(plain.size()) is text.size().
template <typename Origin>
std::string replace_key_runs(std::string_view plain, std::string_view text, Origin origin,
                             std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = plain.find(kPrefix); at != std::string_view::npos; at = plain.find(kPrefix, at)) {
    std::size_t end = at + kPrefix.size();
    while (end < plain.size() && is_key_char(plain[end])) ++end;
    // A prefix later in a short run would end at the same place, even shorter.
    if (end - at >= kMinKeyLength) {
      out.append(text, copied, origin(at) - copied);
      out.append(replacement);
      copied = origin(end);
    }
    at = end;
  }
  out.append(text, copied);
  return out;
}

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

// The ASCII character a `\uXXXX` escape at `at` stands for.
std::optional<char> escaped_ascii_at(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "\\u" || text.size() - at < kEscapeLength) return std::nullopt;
  int value = 0;
  for (char digit : text.substr(at + 2, 4)) {
    const int v = hex_digit_value(digit);
    if (v < 0) return std::nullopt;
    value = value * 16 + v;
  }
  if (value >= 0x80) return std::nullopt;
  return static_cast<char>(value);
}

}  // namespace

std::string key_redaction_text() { return std::string(kPrefix) + "\u2026REDACTED\u2026"; }

bool is_valid_api_key_format(std::string_view key) {
  if (key.size() < kMinKeyLength) return false;
  if (!key.starts_with(kPrefix)) return false;
  for (char c : key) {
    if (!is_key_char(c)) return false;
  }
  return true;
}

std::string redact_api_keys(std::string_view text, std::string_view replacement) {
  return replace_key_runs(text, text, [](std::size_t at) { return at; }, replacement);
}

std::string redact_escaped_api_keys(std::string_view text, std::string_view replacement) {
  // The text with its ASCII escapes read, and where each of its bytes
  // starts in `text`.
  std::string plain;
  std::vector<std::size_t> origin;
  for (std::size_t at = 0; at < text.size();) {
    origin.push_back(at);
    const auto escaped = escaped_ascii_at(text, at);
    plain.push_back(escaped ? *escaped : text[at]);
    at += escaped ? kEscapeLength : 1;
  }
  origin.push_back(text.size());
  return replace_key_runs(plain, text, [&](std::size_t at) { return origin[at]; }, replacement);
}

}  // namespace vorn::core
