#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/local_day.hpp"
#include "daemon/history/stored_entry.hpp"

namespace vorn::daemon::history {

// Money as whole billionths of a dollar: sums of them are exact, whatever
// their order. A value that is not finite counts as 0.
std::int64_t nano_usd(double usd);
double usd_of(std::int64_t nano_usd);

// What the requests of one local day, tier and tool came to.
struct DayTotal {
  core::LocalDay day;
  std::string tier;
  std::string tool_id;  // empty when the tool is not known
  std::uint64_t requests = 0;
  std::int64_t cost_nusd = 0;
  std::int64_t savings_nusd = 0;  // against the flagship's output price
};

// One entry's share of its day.
DayTotal total_of(const StoredEntry& entry);

// The per-day totals of the whole history: those read from the file at
// start, plus every entry recorded since, saved or not yet. Small (one row
// per day, tier and tool) and answered from memory.
class DayTotals {
 public:
  void add(const DayTotal& delta);
  // The record's share of its day; allocates only for a new day, tier or
  // tool (it runs on the request's way).
  void add(const ActivityRecord& record, core::LocalDay day);
  // The rows of the days first to last, in order of day, tier and tool.
  std::vector<DayTotal> between(core::LocalDay first, core::LocalDay last) const;
  // What the day's requests cost, all tiers and tools: a look-up, cheap
  // enough for every request.
  std::int64_t cost_of(core::LocalDay day) const;

 private:
  using Key = std::tuple<int, std::string, std::string>;
  void add(int day, std::string_view tier, std::string_view tool, std::uint64_t requests, std::int64_t cost_nusd,
           std::int64_t savings_nusd);
  struct Sums {
    std::uint64_t requests = 0;
    std::int64_t cost_nusd = 0;
    std::int64_t savings_nusd = 0;
  };

  mutable std::mutex mutex_;
  std::map<Key, Sums, std::less<>> rows_;
  std::map<int, std::int64_t> day_cost_;
};

}  // namespace vorn::daemon::history
