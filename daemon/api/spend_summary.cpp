#include "daemon/api/spend_summary.hpp"

#include "daemon/activity_entry.hpp"
#include "daemon/api/record_writer.hpp"

namespace vorn::daemon::api {
// Both sums start at +0.0: adding any zero to it keeps the sign positive,
// so a sum of zeros (-0.0 costs included) is written "0.0".

double total_cost_usd(const std::vector<ActivityRecord>& records) {
  double sum = 0.0;
  for (const ActivityRecord& r : records) sum += r.cost_usd;
  return sum;
}

double total_flagship_saving_usd(const std::vector<ActivityRecord>& records) {
  double sum = 0.0;
  for (const ActivityRecord& r : records) sum += flagship_saving_usd(r);
  return sum;
}

ipc::SpendSummary summarize_spend(const ActivityLog& log, core::UtcTime now) {
  const std::vector<ActivityRecord> day = log.since(utc_day_start(now));
  const std::vector<ActivityRecord> month = log.since(utc_month_start(now));
  ipc::SpendSummary spend;
  spend.today_usd = total_cost_usd(day);
  spend.month_usd = total_cost_usd(month);
  spend.today_count = day.size();
  spend.month_count = month.size();
  spend.savings_today_usd = total_flagship_saving_usd(day);
  spend.savings_month_usd = total_flagship_saving_usd(month);
  spend.by_tier_today = spend_by_tier(day);
  return spend;
}

Response api_spend(const DaemonState& state) {
  if (!state.activity) return write_json_answer(ipc::SpendSummary{});
  return write_json_answer(summarize_spend(*state.activity, state.clock->utc_now()));
}

}  // namespace vorn::daemon::api
