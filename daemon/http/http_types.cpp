/*
 * Stateless helpers that build a response, split a request target and vet header values; the views
 * they return can point into the caller's target, which must outlive them.
 */
#include "daemon/http/http_types.hpp"

#include <algorithm>

namespace vorn::daemon {

Response make_response(http::status status, std::string body, std::string_view content_type) {
  Response res{status, 11};
  res.set(http::field::content_type, content_type);
  res.body() = std::move(body);
  return res;
}

std::string_view target_path(std::string_view target) {
  // Absolute form ("http://host/path") carries the path after the authority.
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    const auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
  }
  const auto path = target.substr(0, target.find('?'));
  return path.empty() ? std::string_view{"/"} : path;
}

std::optional<std::string_view> target_query(std::string_view target) {
  // "/a?" gives an empty query, "/a" none.
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  return target.substr(mark + 1);
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and rejected as controls.
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace vorn::daemon
