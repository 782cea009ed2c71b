/*
 * Keeps a bounded queue of request records under one mutex and answers questions by walking it.
 * New records go in at the back, so queries for the newest match search from the back and those
 * returning lists copy from front to back. The free functions work on such copies without the
 * lock, cutting times to UTC boundaries and summing spend by tier.
 */
#include "daemon/activity_log.hpp"

#include <algorithm>
#include <chrono>

namespace vorn::daemon {

using namespace std::chrono;

ActivityLog::ActivityLog() = default;

void ActivityLog::record(ActivityRecord record) {
  std::lock_guard lock(mutex_);
  if (ring_.size() == kCapacity) ring_.pop_front();
  ring_.push_back(std::move(record));
}

std::vector<ActivityRecord> ActivityLog::recent(std::size_t n) const {
  std::lock_guard lock(mutex_);
  // Comparing first keeps the unsigned subtraction from wrapping: 1000 held and n of 50 skip 950,
  // while n of 2000 skips 0.
  const std::size_t skip = ring_.size() > n ? ring_.size() - n : 0;
  return {ring_.begin() + static_cast<std::ptrdiff_t>(skip), ring_.end()};
}

std::optional<ActivityRecord> ActivityLog::latest() const {
  std::lock_guard lock(mutex_);
  if (ring_.empty()) return std::nullopt;
  return ring_.back();
}

std::optional<ActivityRecord> ActivityLog::get(std::string_view id) const {
  // A walk over at most a thousand records, for a rare question, rather than
  // an index that every request would have to keep up.
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(ring_.rbegin(), ring_.rend(), [&](const ActivityRecord& r) { return r.id == id; });
  if (it == ring_.rend()) return std::nullopt;
  return *it;
}

std::vector<ActivityRecord> ActivityLog::since(core::UtcTime boundary) const {
  std::lock_guard lock(mutex_);
  std::vector<ActivityRecord> out;
  // The whole queue is tested, since its order is that of filing and nothing here makes ts rise
  // with it.
  for (const ActivityRecord& r : ring_) {
    if (r.ts >= boundary) out.push_back(r);
  }
  return out;
}

// Takes no lock itself: since() locks mutex_, which a thread must not lock twice.
std::vector<ActivityRecord> ActivityLog::since_day_start() const { return since(utc_day_start(core::utc_now())); }

std::vector<ActivityRecord> ActivityLog::since_month_start() const {
  return since(utc_month_start(core::utc_now()));
}

std::optional<ActivityRecord> ActivityLog::last_request_for_tool(std::string_view tool_id) const {
  std::lock_guard lock(mutex_);
  for (auto it = ring_.rbegin(); it != ring_.rend(); ++it) {
    if (it->tool_id && *it->tool_id == tool_id) return *it;
  }
  return std::nullopt;
}

core::UtcTime utc_day_start(core::UtcTime now) { return floor<days>(now); }

core::UtcTime utc_month_start(core::UtcTime now) {
  const year_month_day ymd{floor<days>(now)};
  return sys_days{ymd.year() / ymd.month() / day{1}};
}

std::vector<TierSlice> spend_by_tier(const std::vector<ActivityRecord>& records) {
  std::vector<TierSlice> slices;
  for (const ActivityRecord& r : records) {
    auto it = std::find_if(slices.begin(), slices.end(), [&](const TierSlice& s) { return s.tier == r.tier_used; });
    if (it == slices.end()) it = slices.insert(slices.end(), TierSlice{r.tier_used, 0, 0.0, 0.0});
    it->count += 1;
    it->spend_usd += r.cost_usd;
  }
  double total = 0.0;
  for (const TierSlice& s : slices) total += s.spend_usd;
  // Spends of 3 and 1 give 0.75 and 0.25; the test avoids dividing by a zero total.
  for (TierSlice& s : slices) s.fraction = total > 0.0 ? s.spend_usd / total : 0.0;
  // Stable, so tiers with equal spend stay in the order they first appeared.
  std::stable_sort(slices.begin(), slices.end(),
                   [](const TierSlice& a, const TierSlice& b) { return a.spend_usd > b.spend_usd; });
  return slices;
}

}  // namespace vorn::daemon
