/*
 * Turns request costs into whole billionths of a dollar and sums them per local day, tier and
 * tool. Both public add overloads reduce their input to the same plain values and meet in the
 * private one, which updates the detailed rows and the per-day cost under one lock. The two maps
 * therefore agree whenever cost_of or between takes that lock to read.
 */
#include "daemon/history/day_totals.hpp"

#include <cmath>
#include <limits>

#include "daemon/activity/flagship_saving.hpp"

namespace vorn::daemon::history {

std::int64_t nano_usd(double usd) {
  if (!std::isfinite(usd)) return 0;
  // Past this a dollar amount means nothing; keeps the conversion defined.
  constexpr double kLimit = 9.0e18;
  // 0.0123 dollars becomes 12300000. A huge finite amount may overflow to infinity here, which the
  // comparisons below still catch.
  const double nano = std::round(usd * 1e9);
  // The limit lies just under the int64_t maximum of about 9.22e18, so 1e10 dollars (1e19
  // billionths) is stored as 9e18.
  if (nano >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (nano <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(nano);
}

double usd_of(std::int64_t nano) {
  // +0.0 for zero, so a day of -0.0 costs is written "0.0".
  return nano == 0 ? 0.0 : static_cast<double>(nano) / 1e9;
}

DayTotal total_of(const StoredEntry& entry) {
  const ActivityRecord& r = *entry.record;
  return DayTotal{entry.day, r.tier_used, r.tool_id.value_or(""), 1, nano_usd(r.cost_usd),
                  nano_usd(flagship_saving_usd(r))};
}

void DayTotals::add(const DayTotal& delta) {
  add(delta.day.time_since_epoch().count(), delta.tier, delta.tool_id, delta.requests, delta.cost_nusd,
      delta.savings_nusd);
}

void DayTotals::add(const ActivityRecord& r, core::LocalDay day) {
  add(day.time_since_epoch().count(), r.tier_used, r.tool_id ? std::string_view(*r.tool_id) : std::string_view(), 1,
      nano_usd(r.cost_usd), nano_usd(flagship_saving_usd(r)));
}

void DayTotals::add(int day, std::string_view tier, std::string_view tool, std::uint64_t requests,
                    std::int64_t cost_nusd, std::int64_t savings_nusd) {
  std::lock_guard lock(mutex_);
  // std::less<> lets the map compare its string keys with these views, so a row that exists is
  // found without building strings.
  auto it = rows_.find(std::tuple<int, std::string_view, std::string_view>(day, tier, tool));
  if (it == rows_.end()) it = rows_.emplace(Key{day, std::string(tier), std::string(tool)}, Sums{}).first;
  it->second.requests += requests;
  it->second.cost_nusd += cost_nusd;
  it->second.savings_nusd += savings_nusd;
  // A second sum by day alone spares cost_of a walk over the day's rows; it must change under the
  // same lock as the row.
  day_cost_[day] += cost_nusd;
}

std::int64_t DayTotals::cost_of(core::LocalDay day) const {
  std::lock_guard lock(mutex_);
  const auto it = day_cost_.find(day.time_since_epoch().count());
  return it == day_cost_.end() ? 0 : it->second;
}

std::vector<DayTotal> DayTotals::between(core::LocalDay first, core::LocalDay last) const {
  std::vector<DayTotal> out;
  const int from = first.time_since_epoch().count();
  const int to = last.time_since_epoch().count();
  std::lock_guard lock(mutex_);
  // Empty strings sort before all others, so the search lands on the first row of the first day.
  // With first after last the loop ends at once.
  for (auto it = rows_.lower_bound(Key{from, std::string(), std::string()}); it != rows_.end() && std::get<0>(it->first) <= to; ++it) {
    const auto& [day, tier, tool] = it->first;
    out.push_back(DayTotal{core::LocalDay{std::chrono::days{day}}, tier, tool, it->second.requests,
                           it->second.cost_nusd, it->second.savings_nusd});
  }
  return out;
}

}  // namespace vorn::daemon::history
