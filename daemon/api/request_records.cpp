/*
 * Builds a `PausedState` from member values taken by position; if either one does not convert,
 * there is no record at all.
 */
#include "daemon/api/request_records.hpp"

namespace vorn::daemon::api {

std::optional<PausedState> PausedState::from_members(const std::vector<const nlohmann::json*>& values) {
  auto ids = required_string_list(values.at(0));
  auto paused_at = required_string(values.at(1));
  if (!ids || !paused_at) return std::nullopt;
  return PausedState{std::move(*ids), std::move(*paused_at)};
}

}  // namespace vorn::daemon::api
