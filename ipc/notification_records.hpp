/*
 * Declares the notification records and the overloads that carry them to and from JSON. The vector
 * and optional templates of the reader and writer headers call these overloads by argument type,
 * so a list of entries needs no code of its own.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time_format.hpp"
#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// The values index the name table, so they must run from 0 without gaps, and a new kind needs its
// name at the same position.
enum class NotificationKind : std::uint8_t {
  DriftDetected = 0,
  BudgetWarning = 1,
  UpdateAvailable = 2,
  SavingsMilestone = 3,
  Info = 4,
  Error = 5,
};

// "drift_detected", "budget_warning", "update_available",
// "savings_milestone", "info", "error".
std::string_view notification_kind_name(NotificationKind kind);

struct NotificationEntry {
  std::string id;
  NotificationKind kind = NotificationKind::Info;
  std::string title;
  std::string body;
  core::UtcTime created_at{};
  bool read = false;
  std::optional<std::string> deep_link;
};

struct AckAllResult {
  std::uint32_t acknowledged = 0;
};

void write_record(RecordWriter& out, NotificationKind kind);
void write_record(RecordWriter& out, const NotificationEntry& entry);
void write_record(RecordWriter& out, const AckAllResult& result);

ReadStatus read_value(const nlohmann::json& value, NotificationKind& out);
ReadStatus read_value(const nlohmann::json& value, NotificationEntry& out);
ReadStatus read_value(const nlohmann::json& value, AckAllResult& out);

}  // namespace vorn::ipc
