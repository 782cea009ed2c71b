#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/local_day.hpp"
#include "daemon/cap/unsettled_cost.hpp"
#include "daemon/history/history.hpp"
#include "daemon/notifications/notification_store.hpp"
#include "daemon/settings/settings_snapshot.hpp"
#include "manifest/settings.hpp"

namespace vorn::daemon {

// Where the local day stands against the daily cap.
struct CapStanding {
  double cap_usd = 0.0;
  double spent_usd = 0.0;
  core::LocalDay day{};
  // The next local midnight, when the day's spend starts again from 0.
  core::UtcTime resets_at{};
  bool reached = false;
  // The highest of 50, 80 and 100 that the spend has reached, else 0.
  int percent_passed = 0;
};

// "Daily cost cap reached: $10.02 spent today against the $10.00 cap. New
// requests are refused until it resets at 2025-03-10 00:00 (UTC-07:00), or
// until the cap is raised or cleared in Vorn's settings."
std::string cap_reached_message(const CapStanding& standing);

// The daily cost cap of the settings, held against the day's spend of all
// tools. The spend is the history's running total of the local day (kept in
// memory, seeded from the file at start) plus the cost of the answers whose
// heads came and whose entries are not recorded yet, so a check costs a
// look-up and no disk. A day's spend starts from 0 at local midnight,
// whatever the day's length. Notifies when the day's spend first passes 50,
// 80 and 100 % of the cap, once a day each, also across restarts (the ids
// name the day).
class DailyCap {
 public:
  static constexpr int kThresholds[] = {50, 80, 100};

  DailyCap(std::shared_ptr<SettingsSnapshot> settings, std::shared_ptr<history::History> history,
           std::shared_ptr<NotificationStore> notifications);

  // At the instant `now`; none when no cap is set. Any thread.
  std::optional<CapStanding> standing(core::UtcTime now) const;
  // The standing when the cap of `settings` (a request's copy of them) is
  // reached, for a model request to be refused; none otherwise. Without a
  // cap, nothing else is looked at, not even the day. A cap lowered below
  // the day's spend gets its notification here, since no answer comes to
  // bring it.
  std::optional<CapStanding> refusal(const manifest::Settings& settings, core::UtcTime now);
  // The same with the settings as they are now.
  std::optional<CapStanding> refusal(core::UtcTime now) { return refusal(*settings_->current(), now); }
  // An answer of `day` was counted at `now`: tells a threshold it passed.
  void recorded(core::LocalDay day, core::UtcTime now);
  // Counts an answer's cost from its head on, until its entry is recorded
  // (the entry's own day then holds it). Any thread; an atomic add.
  UnsettledCost count_from_head(double usd);

 private:
  // Against `cap_usd`, with or without the costs of answers whose entries
  // are still to come.
  CapStanding standing_of(double cap_usd, core::LocalDay day, bool with_unsettled = true) const;
  void tell_thresholds(const CapStanding& standing, core::UtcTime now);
  int told_for(core::LocalDay day);

  std::shared_ptr<SettingsSnapshot> settings_;
  std::shared_ptr<history::History> history_;
  std::shared_ptr<NotificationStore> notifications_;
  // The costs of answers whose heads came and whose entries are not
  // recorded yet. It counts toward the day of the check: an entry is
  // recorded in the day it ends, which for a body still open is today.
  std::shared_ptr<UnsettledPool> unsettled_ = std::make_shared<UnsettledPool>(0);

  // The highest threshold told for `told_day_`; read from the kept
  // notifications when the day is new to this run.
  std::mutex told_mutex_;
  std::optional<core::LocalDay> told_day_;
  int told_percent_ = 0;
};

// The id of a threshold's notification: "budget_warning:2025-03-09:80".
std::string cap_notice_id(core::LocalDay day, int percent);

}  // namespace vorn::daemon
