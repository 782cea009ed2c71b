#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_format.hpp"
#include "daemon/activity_entry.hpp"
#include "daemon/activity_record.hpp"

namespace vorn::daemon {

// The newest activity records in memory, oldest first. Every query returns
// copies.
class ActivityLog {
 public:
  static constexpr std::size_t kCapacity = 1000;

  ActivityLog();
  static std::shared_ptr<ActivityLog> create() { return std::make_shared<ActivityLog>(); }

  // Appends the record, evicting the oldest once the log is full.
  void record(ActivityRecord record);

  // The newest min(n, size) records, oldest first.
  std::vector<ActivityRecord> recent(std::size_t n) const;
  std::optional<ActivityRecord> latest() const;
  // The newest record with that id.
  std::optional<ActivityRecord> get(std::string_view id) const;
  // Records since 00:00 UTC of today, respectively of the first of this month.
  std::vector<ActivityRecord> since_day_start() const;
  std::vector<ActivityRecord> since_month_start() const;
  // Records whose time stamp is at or after `boundary`, oldest first.
  std::vector<ActivityRecord> since(core::UtcTime boundary) const;
  // The newest record of that tool; the data plane records none with a tool.
  std::optional<ActivityRecord> last_request_for_tool(std::string_view tool_id) const;

 private:
  mutable std::mutex mutex_;
  std::deque<ActivityRecord> ring_;
};

// Midnight UTC of the day, respectively of the month, that `now` falls in.
core::UtcTime utc_day_start(core::UtcTime now);
core::UtcTime utc_month_start(core::UtcTime now);

// Spend grouped by tier, largest spend first; each fraction is the tier's
// share of the total, or 0 when nothing was spent.
std::vector<TierSlice> spend_by_tier(const std::vector<ActivityRecord>& records);

}  // namespace vorn::daemon
