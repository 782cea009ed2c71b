#include "daemon/proxy/data_plane_path.hpp"

#include <algorithm>

#include "core/tool_address.hpp"

namespace vorn::daemon {
namespace {

constexpr std::string_view kApiRoot = "/v1/";
constexpr std::string_view kToolRoot = "/t/";

// "%2e" or "%2E" at the front: a dot, as RFC 3986 reads it.
bool starts_with_escaped_dot(std::string_view text) {
  return text.size() >= 3 && text[0] == '%' && text[1] == '2' && (text[2] == 'e' || text[2] == 'E');
}

// "." or "..", its dots written plain or escaped in any mix: a server that
// decodes the path before it resolves dot segments reads it as one.
bool is_dot_segment(std::string_view segment) {
  int dots = 0;
  while (!segment.empty() && dots <= 2) {
    if (segment.front() == '.') {
      segment.remove_prefix(1);
    } else if (starts_with_escaped_dot(segment)) {
      segment.remove_prefix(3);
    } else {
      return false;
    }
    ++dots;
  }
  return segment.empty() && (dots == 1 || dots == 2);
}

// A slash or backslash written as an escape ("%2f", "%5C"), or a backslash:
// a server that decodes it, or reads a backslash as a slash, sees segments
// (and dot segments) that were not checked here.
bool hides_a_separator(std::string_view segment) {
  for (std::size_t at = 0; at < segment.size(); ++at) {
    if (segment[at] == '\\') return true;
    if (segment[at] != '%' || at + 2 >= segment.size()) continue;
    const char high = segment[at + 1];
    const char low = static_cast<char>(segment[at + 2] | 0x20);
    if ((high == '2' && low == 'f') || (high == '5' && low == 'c')) return true;
  }
  return false;
}

// The part after "/v1/": visible ASCII, no dot segment, no hidden separator.
bool is_forwardable_rest(std::string_view rest) {
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
    return false;
  }
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (is_dot_segment(segment) || hides_a_separator(segment)) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<DataPlanePath> parse_data_plane_path(std::string_view path) {
  DataPlanePath parsed;
  if (path.starts_with(kToolRoot)) {
    const std::string_view rest = path.substr(kToolRoot.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || !core::is_tool_id(rest.substr(0, slash))) return std::nullopt;
    parsed.tool_id = rest.substr(0, slash);
    path = rest.substr(slash);
  }
  if (!path.starts_with(kApiRoot) || !is_forwardable_rest(path.substr(kApiRoot.size()))) return std::nullopt;
  parsed.api_path = path;
  return parsed;
}

bool is_model_answer_path(std::string_view api_path) {
  return std::find(std::begin(kModelAnswerPaths), std::end(kModelAnswerPaths), api_path) !=
         std::end(kModelAnswerPaths);
}

}  // namespace vorn::daemon
