#pragma once

#include <cstdint>
#include <string_view>

#include "daemon/history/day_totals.hpp"
#include "daemon/history/sql_database.hpp"
#include "daemon/history/stored_entry.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::history {

// How records and rows map onto each other: the columns of each table in
// the order the statements bind (?1, ?2, ...) and read them. A new column
// is named here, bound and read below, and added by a step of the schema.

// A local day as stored: days since 1970-01-01.
std::int64_t day_number(core::LocalDay day);

inline constexpr std::string_view kEntryColumns =
    "id, ts_ns, day, tool_id, model_used, tier_used, cost_usd, latency_ms, tokens_in, tokens_out, status_code, "
    "error_message, usage_note, requested_model, sent_model";
inline constexpr std::string_view kEntryValues =
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15";
// Runs the insert with the entry's values, read where they are.
SqlStatus write_entry(Statement& insert, const StoredEntry& entry);
ActivityRecord read_entry(const Statement& row);

inline constexpr std::string_view kTotalColumns = "day, tier, tool_id, requests, cost_nusd, savings_nusd";
SqlStatus bind_total(Statement& upsert, const DayTotal& total);
DayTotal read_total(const Statement& row);

inline constexpr std::string_view kNotificationColumns = "id, kind, title, body, created_ns, read, deep_link";
SqlStatus bind_notification(Statement& insert, const ipc::NotificationEntry& entry);
ipc::NotificationEntry read_notification(const Statement& row);

}  // namespace vorn::daemon::history
