#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// The most days one export covers.
inline constexpr int kMostExportDays = 366;

// The last `days` local days (30 when none), oldest first, each with its
// spend by tier.
Answer get_spend_days(const runtime::AppState& state, std::optional<std::uint64_t> days);

// Asks where to save, then writes the entries of the local days `from_day`
// to `to_day` ("YYYY-MM-DD", both included) there as CSV, oldest first. The
// file's path, or null when the user cancelled.
Answer export_activity_csv(const Services& services, std::string from_day, std::string to_day);

// Deletes every entry of the history; the spend per day stays.
Answer delete_history(const runtime::AppState& state);

}  // namespace vorn::desktop::commands
