#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

Answer get_spend(const runtime::AppState& state);
// `limit` goes to the daemon unchanged (0 too); none asks for the daemon's
// default page (50). A page
// further back starts `before` an entry's id; `errorsOnly` keeps the failed
// answers, `day` (a local "YYYY-MM-DD") one day's.
Answer list_activity(const runtime::AppState& state, std::optional<std::uint64_t> limit,
                     std::optional<std::string> before, std::optional<bool> errors_only,
                     std::optional<std::string> day);
Answer daemon_metrics(const runtime::AppState& state);
Answer tail_logs(const runtime::AppState& state, std::uint32_t lines);

}  // namespace vorn::desktop::commands
