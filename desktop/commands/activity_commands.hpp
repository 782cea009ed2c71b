#pragma once

#include <cstdint>
#include <optional>

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

inline constexpr std::uint64_t kDefaultActivityLimit = 50;

Answer get_spend(const runtime::AppState& state);
// `limit` goes to the daemon unchanged (0 too); none asks for 50.
Answer list_activity(const runtime::AppState& state, std::optional<std::uint64_t> limit);
Answer daemon_metrics(const runtime::AppState& state);
Answer tail_logs(const runtime::AppState& state, std::uint32_t lines);

}  // namespace vorn::desktop::commands
