#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.hpp"
#include "ipc/activity_records.hpp"
#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"
#include "ipc/status_records.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::ipc {

// Where the day's spend stands against the daily cost cap.
struct DailyCapStanding {
  double cap_usd = 0.0;
  double spent_usd = 0.0;
  // The next local midnight, when the day's spend starts again from 0.
  core::UtcTime resets_at{};
  // New model requests are refused until then.
  bool reached = false;
};

// Everything the tray needs in one answer.
struct MenuViewModel {
  DaemonStatus status;
  std::optional<std::string> account_email;
  double spend_today_usd = 0.0;
  double savings_today_usd = 0.0;
  std::vector<ToolWiring> tools;
  std::optional<ActivityEntrySummary> last_route;
  std::uint32_t unread_notifications = 0;
  core::UtcTime built_at{};
  bool paused = false;
  // The local day the spend and savings are of: "2025-03-09" (null from a
  // daemon that does not say).
  std::optional<std::string> spend_day;
  // None when no cap is set.
  std::optional<DailyCapStanding> daily_cap;
  // How many requests the history holds for `spend_day` (null without a
  // history, or from a daemon that does not say).
  std::optional<std::uint64_t> requests_today;
};

void write_record(RecordWriter& out, const DailyCapStanding& cap);
ReadStatus read_value(const nlohmann::json& value, DailyCapStanding& out);

void write_record(RecordWriter& out, const MenuViewModel& menu);

ReadStatus read_value(const nlohmann::json& value, MenuViewModel& out);

}  // namespace vorn::ipc
