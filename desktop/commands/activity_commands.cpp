/*
 * Commands for spend, activity, metrics and logs, each making one call on the client in the app
 * state and passing its result, record or error, through daemon_answer.
 */
#include "desktop/commands/activity_commands.hpp"

namespace vorn::desktop::commands {

Answer get_spend(const runtime::AppState& state) { return daemon_answer(state.ipc.spend()); }

Answer list_activity(const runtime::AppState& state, std::optional<std::uint64_t> limit,
                     std::optional<std::string> before, std::optional<bool> errors_only,
                     std::optional<std::string> day) {
  // A missing errors_only counts as false, which adds no status filter; a missing limit, before or
  // day stays unset and is left out of the request.
  return daemon_answer(state.ipc.list_activity(client::ActivityPageQuery{.limit = limit,
                                                                          .before = std::move(before),
                                                                          .errors_only = errors_only.value_or(false),
                                                                          .day = std::move(day)}));
}

Answer daemon_metrics(const runtime::AppState& state) { return daemon_answer(state.ipc.metrics()); }

Answer tail_logs(const runtime::AppState& state, std::uint32_t lines) {
  return daemon_answer(state.ipc.tail_logs(lines));
}

}  // namespace vorn::desktop::commands
