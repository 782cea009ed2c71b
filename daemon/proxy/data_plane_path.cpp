#include "daemon/proxy/data_plane_path.hpp"

#include <algorithm>

#include "core/tool_address.hpp"

namespace vorn::daemon {
namespace {

constexpr std::string_view kApiRoot = "/v1/";
constexpr std::string_view kToolRoot = "/t/";

bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

// The part after "/v1/": visible ASCII, no dot segment.
bool is_forwardable_rest(std::string_view rest) {
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
    return false;
  }
  while (true) {
    const auto slash = rest.find('/');
    if (is_dot_segment(rest.substr(0, slash))) return false;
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
