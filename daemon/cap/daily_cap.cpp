#include "daemon/cap/daily_cap.hpp"

#include <fmt/format.h>

#include "daemon/history/day_totals.hpp"

namespace vorn::daemon {
namespace {

// Where the notifications of the cap take the user.
constexpr const char* kSettingsLink = "vorn://settings/cost-cap";

std::string dollars(double usd) { return fmt::format("${:.2f}", usd); }

NotificationEntry threshold_notice(const CapStanding& s, int percent, core::UtcTime now) {
  NotificationEntry entry;
  entry.id = cap_notice_id(s.day, percent);
  entry.kind = NotificationKind::BudgetWarning;
  entry.created_at = now;
  entry.deep_link = kSettingsLink;
  if (percent >= 100) {
    entry.title = "Daily cap reached";
    entry.body = fmt::format("{} spent today against your {} daily cap. New requests are refused until {}.",
                             dollars(s.spent_usd), dollars(s.cap_usd), core::format_local_time(s.resets_at));
  } else {
    entry.title = fmt::format("{}% of your daily cap used", percent);
    entry.body = fmt::format("{} spent today against your {} daily cap, which resets at {}.", dollars(s.spent_usd),
                             dollars(s.cap_usd), core::format_local_time(s.resets_at));
  }
  return entry;
}

}  // namespace

std::string cap_notice_id(core::LocalDay day, int percent) {
  return fmt::format("budget_warning:{}:{}", core::format_local_day(day), percent);
}

std::string cap_reached_message(const CapStanding& s) {
  return fmt::format(
      "Daily cost cap reached: {} spent today against the {} cap. New requests are refused until it resets at {}, "
      "or until the cap is raised or cleared in Vorn's settings.",
      dollars(s.spent_usd), dollars(s.cap_usd), core::format_local_time(s.resets_at));
}

DailyCap::DailyCap(std::shared_ptr<SettingsSnapshot> settings, std::shared_ptr<history::History> history,
                   std::shared_ptr<NotificationStore> notifications)
    : settings_(std::move(settings)), history_(std::move(history)), notifications_(std::move(notifications)) {}

CapStanding DailyCap::standing_of(double cap_usd, core::LocalDay day, bool with_unsettled) const {
  // The unsettled costs first: a cost settled after this read is in the
  // totals read next, so a moment may count it twice but never miss it.
  const std::int64_t unsettled = with_unsettled ? unsettled_->load() : 0;
  const std::int64_t spent = history_->cost_of_day(day) + unsettled;
  CapStanding s;
  s.cap_usd = cap_usd;
  s.spent_usd = history::usd_of(spent);
  s.day = day;
  // Compared in billionths, as the spend is summed.
  const std::int64_t cap_nusd = history::nano_usd(cap_usd);
  s.reached = spent >= cap_nusd;
  for (const int percent : kThresholds) {
    const bool over = percent >= 100 ? s.reached
                                     : static_cast<long double>(spent) * 100 >= static_cast<long double>(cap_nusd) * percent;
    if (over) s.percent_passed = percent;
  }
  return s;
}

namespace {

// The reset is worked out only where it is told: it asks the zone's rules.
CapStanding with_reset(CapStanding s) {
  s.resets_at = core::start_of_local_day(s.day + std::chrono::days{1});
  return s;
}

}  // namespace

std::optional<CapStanding> DailyCap::standing(core::UtcTime now) const {
  const std::optional<double> cap = settings_->current()->cost_cap_daily_usd;
  if (!cap) return std::nullopt;
  return with_reset(standing_of(*cap, core::local_day_of(now)));
}

std::optional<CapStanding> DailyCap::refusal(const manifest::Settings& settings, core::UtcTime now) {
  if (!settings.cost_cap_daily_usd) return std::nullopt;
  CapStanding s = standing_of(*settings.cost_cap_daily_usd, core::local_day_of(now));
  if (!s.reached) return std::nullopt;
  s = with_reset(s);
  tell_thresholds(s, now);
  return s;
}

void DailyCap::recorded(core::LocalDay day, core::UtcTime now) {
  // Read without a copy of the settings: this runs after every answer.
  const std::optional<double> cap = settings_->daily_cap_usd();
  if (!cap) return;
  // The recorded figures only: the entry's own cost is settled just after
  // this, and the notification tells what was spent.
  const CapStanding s = standing_of(*cap, day, false);
  if (s.percent_passed > 0) tell_thresholds(with_reset(s), now);
}

UnsettledCost DailyCap::count_from_head(double usd) {
  const std::int64_t nano = history::nano_usd(usd);
  if (nano == 0) return {};
  return UnsettledCost(unsettled_, nano);
}

int DailyCap::told_for(core::LocalDay day) {
  if (told_day_ == day) return told_percent_;
  told_day_ = day;
  told_percent_ = 0;
  for (const int percent : kThresholds) {
    if (notifications_->holds(cap_notice_id(day, percent))) told_percent_ = percent;
  }
  return told_percent_;
}

void DailyCap::tell_thresholds(const CapStanding& s, core::UtcTime now) {
  const int passed = s.percent_passed;
  if (passed == 0) return;
  std::lock_guard lock(told_mutex_);
  // Only the highest threshold passed is told: one answer that passes two
  // brings one notification, not two.
  if (passed <= told_for(s.day)) return;
  told_percent_ = passed;
  notifications_->add_once(threshold_notice(s, passed, now));
}

}  // namespace vorn::daemon
