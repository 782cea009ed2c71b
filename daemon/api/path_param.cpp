/*
 * Picks one segment out of a request path and percent-decodes it. The path is split before
 * decoding, so "%2F" inside a segment becomes a slash in the value and does not start a new
 * segment.
 */
#include "daemon/api/path_param.hpp"

#include "core/percent_decode.hpp"
#include "core/utf8.hpp"

namespace vorn::daemon::api {
namespace {

// For "/api/tools/x" and index 2, the leading slash, "api/" and "tools/" are cut off and "x"
// remains. A path with too few segments gives an empty view, not an error.
std::string_view segment_at(std::string_view path, std::size_t index) {
  if (path.starts_with('/')) path.remove_prefix(1);
  for (std::size_t i = 0; i < index; ++i) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    path.remove_prefix(slash + 1);
  }
  return path.substr(0, path.find('/'));
}

}  // namespace

std::expected<std::string, Response> path_parameter(std::string_view path, std::size_t index) {
  std::string decoded = core::percent_decode(segment_at(path, index));
  if (!core::is_valid_utf8(decoded)) {
    return std::unexpected(make_response(http::status::bad_request,
                                         "Invalid URL: path segment " + std::to_string(index) +
                                             " is not valid UTF-8 once percent-decoded",
                                         "text/plain; charset=utf-8"));
  }
  return decoded;
}

}  // namespace vorn::daemon::api
