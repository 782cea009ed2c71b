#include "daemon/activity/activity_log.hpp"

#include <algorithm>

namespace vorn::daemon {

ActivityLog::ActivityLog(OnRecord on_record) : on_record_(std::move(on_record)) {}

void ActivityLog::record(ActivityRecord record) {
  Kept kept = std::make_shared<const ActivityRecord>(std::move(record));
  if (on_record_) on_record_(kept);
  Kept oldest;
  {
    std::lock_guard lock(mutex_);
    if (ring_.size() == kCapacity) {
      oldest = std::move(ring_.front());
      ring_.pop_front();
    }
    ring_.push_back(std::move(kept));
  }
  // The oldest record is freed here, outside the lock, when the history
  // holds it no more.
}

std::size_t ActivityLog::clear() {
  std::lock_guard lock(mutex_);
  const std::size_t count = ring_.size();
  ring_.clear();
  return count;
}

std::vector<ActivityRecord> ActivityLog::recent(std::size_t n) const {
  std::lock_guard lock(mutex_);
  const std::size_t skip = ring_.size() > n ? ring_.size() - n : 0;
  std::vector<ActivityRecord> out;
  out.reserve(ring_.size() - skip);
  for (auto it = ring_.begin() + static_cast<std::ptrdiff_t>(skip); it != ring_.end(); ++it) out.push_back(**it);
  return out;
}

std::optional<ActivityRecord> ActivityLog::latest() const {
  std::lock_guard lock(mutex_);
  if (ring_.empty()) return std::nullopt;
  return *ring_.back();
}

std::optional<ActivityRecord> ActivityLog::get(std::string_view id) const {
  // A walk over at most a thousand records, for a rare question, rather than
  // an index that every request would have to keep up.
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(ring_.rbegin(), ring_.rend(), [&](const Kept& r) { return r->id == id; });
  if (it == ring_.rend()) return std::nullopt;
  return **it;
}

std::optional<ActivityRecord> ActivityLog::last_request_for_tool(std::string_view tool_id) const {
  std::lock_guard lock(mutex_);
  for (auto it = ring_.rbegin(); it != ring_.rend(); ++it) {
    if ((*it)->tool_id && *(*it)->tool_id == tool_id) return **it;
  }
  return std::nullopt;
}

}  // namespace vorn::daemon
