#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/history/day_totals.hpp"
#include "daemon/history/sql_database.hpp"
#include "daemon/history/stored_entry.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::history {

// One read connection of the history file, with its statements, each
// prepared on first use. Used by one thread at a time; the writer never
// waits for it, nor it for the writer (WAL).
class HistoryReader {
 public:
  static SqlResult<HistoryReader> open(const std::filesystem::path& path);

  // The newest `n` entries the filter admits, newest first.
  SqlResult<std::vector<ActivityRecord>> page(const ActivityFilter& filter, std::size_t n);
  SqlResult<std::optional<ActivityRecord>> get(std::string_view id);
  SqlResult<std::optional<ActivityRecord>> last_for_tool(std::string_view tool_id);
  // Every per-day total, and the newest notifications (at most `n`, oldest
  // first): what the history starts from.
  SqlResult<std::vector<DayTotal>> all_totals();
  SqlResult<std::vector<ipc::NotificationEntry>> notifications(std::size_t n);

 private:
  explicit HistoryReader(Database db) : db_(std::move(db)) {}
  SqlResult<Statement*> statement(std::optional<Statement>& slot, std::string_view sql);

  Database db_;
  // One statement per combination of the filter's three parts.
  std::array<std::optional<Statement>, 8> pages_;
  std::optional<Statement> get_;
  std::optional<Statement> last_for_tool_;
};

}  // namespace vorn::daemon::history
