/*
 * Turns the history's daily totals into the spend figures the API answers with. summarize_spend
 * queries the month's rows once, picks today's out of them, and feeds both sets to the grouping
 * functions and sum_of; spend_by_day does the same work day by day. Costs are added as integers
 * and become dollars only when a result is built. Tool names are left empty until api_spend looks
 * them up, so the summary itself depends on nothing but the history and the clock value passed in.
 */
#include "daemon/api/spend_summary.hpp"

#include <algorithm>
#include <map>

#include "daemon/api/record_writer.hpp"
#include "daemon/api/tool_names.hpp"

namespace vorn::daemon::api {

using history::DayTotal;

std::vector<ipc::TierSlice> tier_slices(const std::vector<DayTotal>& rows) {
  // Summed in whole billionths of a dollar, so the figures do not depend on
  // the order of the rows.
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> by_tier;
  std::int64_t total = 0;
  for (const DayTotal& row : rows) {
    // A tier seen for the first time gets a zeroed pair from the map, so its first row needs no
    // case of its own.
    auto& [count, spend] = by_tier[row.tier];
    count += row.requests;
    spend += row.cost_nusd;
    total += row.cost_nusd;
  }
  std::vector<ipc::TierSlice> slices;
  for (const auto& [tier, sums] : by_tier) {
    const double spend = history::usd_of(sums.second);
    // Tiers of 3,000,000,000 and 1,000,000,000 billionths give a total of 4,000,000,000 and
    // fractions of 0.75 and 0.25. The test keeps a total of zero from dividing by zero.
    const double fraction = total > 0 ? static_cast<double>(sums.second) / static_cast<double>(total) : 0.0;
    slices.push_back(ipc::TierSlice{tier, sums.first, spend, fraction});
  }
  // Stable, so tiers with equal spend stay in the map's ascending order and the answer does not
  // vary between calls.
  std::stable_sort(slices.begin(), slices.end(),
                   [](const ipc::TierSlice& a, const ipc::TierSlice& b) { return a.spend_usd > b.spend_usd; });
  return slices;
}

std::vector<ipc::ToolSpend> tool_spend(const std::vector<DayTotal>& rows, core::LocalDay today) {
  struct Sums {
    std::uint64_t today_count = 0;
    std::int64_t today_nusd = 0;
    std::uint64_t count = 0;
    std::int64_t nusd = 0;
  };
  std::map<std::string, Sums> by_tool;  // "" for no tool
  for (const DayTotal& row : rows) {
    Sums& sums = by_tool[row.tool_id];
    sums.count += row.requests;
    sums.nusd += row.cost_nusd;
    // The whole sums are already taken above, so a row of today counts in both pairs and an older
    // row only in the whole one.
    if (row.day != today) continue;
    sums.today_count += row.requests;
    sums.today_nusd += row.cost_nusd;
  }
  // A map cannot be ordered by its values, so its entries are copied out, ids ascending, before
  // sorting.
  std::vector<std::pair<std::string, Sums>> order(by_tool.begin(), by_tool.end());
  // The map's order is the ids'; the requests of no tool ("") go last.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.nusd != b.second.nusd) return a.second.nusd > b.second.nusd;
    // Reached only for equal spend. Two real ids compare as equal and keep their order, while the
    // empty id, which the map put first, moves behind them. With a larger spend, the requests of
    // no tool still come ahead.
    return !a.first.empty() && b.first.empty();
  });
  std::vector<ipc::ToolSpend> tools;
  for (const auto& [id, sums] : order) {
    // The empty id becomes an absent one; the second absent value is the name, which api_spend
    // fills in.
    tools.push_back(ipc::ToolSpend{id.empty() ? std::nullopt : std::optional<std::string>(id), std::nullopt,
                                   sums.today_count, history::usd_of(sums.today_nusd), sums.count,
                                   history::usd_of(sums.nusd)});
  }
  return tools;
}

SpendSums sum_of(const std::vector<DayTotal>& rows) {
  std::uint64_t count = 0;
  std::int64_t spend = 0;
  std::int64_t savings = 0;
  for (const DayTotal& row : rows) {
    count += row.requests;
    spend += row.cost_nusd;
    savings += row.savings_nusd;
  }
  return SpendSums{count, history::usd_of(spend), history::usd_of(savings)};
}

ipc::SpendSummary summarize_spend(const history::History& history, core::UtcTime now) {
  const core::LocalDay today = core::local_day_of(now);
  // One query serves both periods, so today's figures are always a part of the month's and cannot
  // disagree with them.
  const std::vector<DayTotal> month_rows = history.totals_between(core::first_of_month(today), today);
  std::vector<DayTotal> day_rows;
  std::copy_if(month_rows.begin(), month_rows.end(), std::back_inserter(day_rows),
               [&](const DayTotal& row) { return row.day == today; });
  const SpendSums day = sum_of(day_rows);
  const SpendSums month = sum_of(month_rows);
  ipc::SpendSummary spend;
  spend.today_usd = day.spend_usd;
  spend.month_usd = month.spend_usd;
  spend.today_count = day.count;
  spend.month_count = month.count;
  spend.savings_today_usd = day.savings_usd;
  spend.savings_month_usd = month.savings_usd;
  spend.by_tier_today = tier_slices(day_rows);
  spend.by_tool = tool_spend(month_rows, today);
  spend.day = core::format_local_day(today);
  spend.month = core::format_local_month(today);
  return spend;
}

std::vector<ipc::SpendDay> spend_by_day(const history::History& history, core::UtcTime now, unsigned days) {
  const core::LocalDay last = core::local_day_of(now);
  // Today counts as one of the days: 7 goes back 6 days and yields 7 entries. Zero is treated as
  // 1, which also keeps the unsigned subtraction from wrapping.
  const core::LocalDay first = last - std::chrono::days{days > 0 ? days - 1 : 0};
  const std::vector<DayTotal> rows = history.totals_between(first, last);
  std::vector<ipc::SpendDay> out;
  auto row = rows.begin();
  for (core::LocalDay day = first; day <= last; day += std::chrono::days{1}) {
    std::vector<DayTotal> of_day;
    // The iterator is shared by all days and only moves forward, so the rows must come in
    // ascending day order; a row out of order would stop it there and leave the later days empty.
    // A day without rows takes none and gets zero sums.
    for (; row != rows.end() && row->day == day; ++row) of_day.push_back(*row);
    const SpendSums sums = sum_of(of_day);
    out.push_back(ipc::SpendDay{core::format_local_day(day), sums.count, sums.spend_usd, sums.savings_usd,
                                tier_slices(of_day)});
  }
  return out;
}

Response api_spend(const DaemonState& state) {
  if (!state.history) return write_json_answer(ipc::SpendSummary{});
  ipc::SpendSummary spend = summarize_spend(*state.history, state.clock->utc_now());
  // Iterates by reference so that the names land in the summary written below.
  for (ipc::ToolSpend& tool : spend.by_tool) tool.tool_name = tool_name(state, tool.tool_id);
  return write_json_answer(spend);
}

}  // namespace vorn::daemon::api
