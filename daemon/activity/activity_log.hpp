#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_format.hpp"
#include "daemon/activity/activity_entry.hpp"
#include "daemon/activity/activity_record.hpp"

namespace vorn::daemon {

// The newest activity records in memory, oldest first. Every query returns
// copies. The whole history is kept by the history (daemon/history/), which
// each record is handed to first: the one copy of a record is shared by the
// two, never copied on its way.
class ActivityLog {
 public:
  static constexpr std::size_t kCapacity = 1000;
  using Kept = std::shared_ptr<const ActivityRecord>;
  using OnRecord = std::function<void(const Kept&)>;

  explicit ActivityLog(OnRecord on_record = {});
  static std::shared_ptr<ActivityLog> create(OnRecord on_record = {}) {
    return std::make_shared<ActivityLog>(std::move(on_record));
  }

  // Hands the record on, then appends it, evicting the oldest once the log
  // is full.
  void record(ActivityRecord record);
  // Forgets every record; how many there were.
  std::size_t clear();

  // The newest min(n, size) records, oldest first.
  std::vector<ActivityRecord> recent(std::size_t n) const;
  std::optional<ActivityRecord> latest() const;
  // The newest record with that id.
  std::optional<ActivityRecord> get(std::string_view id) const;
  // The newest record of that tool; the data plane records none with a tool.
  std::optional<ActivityRecord> last_request_for_tool(std::string_view tool_id) const;

 private:
  OnRecord on_record_;
  mutable std::mutex mutex_;
  std::deque<Kept> ring_;
};

}  // namespace vorn::daemon
