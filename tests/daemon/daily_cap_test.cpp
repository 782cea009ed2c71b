// The daily cost cap: the local day's spend of all tools against it, its
// reset at local midnight (east and west of UTC, on the days the clock
// changes), across a restart, and the notifications at 50, 80 and 100 %,
// each told once.
#include "daemon/cap/daily_cap.hpp"

#include <gtest/gtest.h>

#include "daemon/activity/ulid.hpp"
#include "tests/kit/developer_words.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon {
namespace {

using namespace std::chrono;
using testkit::utc_at;

ActivityRecord costing(core::UtcTime ts, double cost, std::string tool = "codex") {
  ActivityRecord r;
  r.id = new_ulid(ts);
  r.tool_id = std::move(tool);
  r.model_used = "model-x";
  r.tier_used = "vorn-fast";
  r.cost_usd = cost;
  r.ts = ts;
  r.status_code = 200;
  return r;
}

manifest::Settings capped(std::optional<double> usd) {
  manifest::Settings settings;
  settings.cost_cap_daily_usd = usd;
  return settings;
}

// The daemon's parts that the cap joins, over a history in memory or in a
// file, as DaemonState::create puts them together.
struct CapParts {
  explicit CapParts(std::shared_ptr<history::History> kept = history::History::in_memory(),
                    std::optional<double> cap = 1.0)
      : history(std::move(kept)),
        settings(std::make_shared<SettingsSnapshot>(capped(cap))),
        notifications(std::make_shared<NotificationStore>(history->kept_notifications(), history)),
        cap(std::make_shared<DailyCap>(settings, history, notifications)) {
    history->on_recorded([weak = std::weak_ptr<DailyCap>(this->cap)](core::LocalDay day) {
      if (auto c = weak.lock()) c->recorded(day, utc_at(2025, 1, 1));
    });
  }

  void spend(core::UtcTime at, double usd) { history->ring()->record(costing(at, usd)); }
  std::vector<std::string> told() const {
    std::vector<std::string> ids;
    for (const NotificationEntry& n : notifications->list(false)) ids.push_back(n.id);
    return ids;
  }

  std::shared_ptr<history::History> history;
  std::shared_ptr<SettingsSnapshot> settings;
  std::shared_ptr<NotificationStore> notifications;
  std::shared_ptr<DailyCap> cap;
};

class DailyCapTest : public ::testing::Test {
 protected:
  testkit::ScopedTimeZone zone{"UTC0"};
};

TEST_F(DailyCapTest, EachThresholdIsToldOnceAndTheCapHoldsFromTheAnswerThatReachesIt) {
  CapParts parts;
  const auto noon = utc_at(2025, 3, 9, 12);
  const std::string day = "2025-03-09";
  struct Step {
    double usd;
    std::vector<std::string> told;  // all notifications after the step
    bool reached;
  };
  const std::vector<Step> steps = {
      {0.30, {}, false},
      {0.25, {"budget_warning:" + day + ":50"}, false},
      {0.10, {"budget_warning:" + day + ":50"}, false},
      {0.20, {"budget_warning:" + day + ":50", "budget_warning:" + day + ":80"}, false},
      {0.15, {"budget_warning:" + day + ":50", "budget_warning:" + day + ":80", "budget_warning:" + day + ":100"},
       true},
      {0.50, {"budget_warning:" + day + ":50", "budget_warning:" + day + ":80", "budget_warning:" + day + ":100"},
       true},
  };
  double spent = 0;
  for (const Step& step : steps) {
    spent += step.usd;
    SCOPED_TRACE(spent);
    parts.spend(noon, step.usd);
    EXPECT_EQ(parts.told(), step.told);
    EXPECT_EQ(parts.cap->refusal(noon).has_value(), step.reached);
  }
  const auto refused = parts.cap->refusal(noon);
  ASSERT_TRUE(refused);
  EXPECT_DOUBLE_EQ(refused->spent_usd, 1.5);
  EXPECT_EQ(cap_reached_message(*refused),
            "Daily cost cap reached: $1.50 spent today against the $1.00 cap. New requests are refused until it "
            "resets at 2025-03-10 00:00 (UTC+00:00), or until the cap is raised or cleared in Vorn's settings.");
  const NotificationEntry reached = parts.notifications->list(false).back();
  EXPECT_EQ(reached.kind, NotificationKind::BudgetWarning);
  EXPECT_EQ(reached.title, "Daily cap reached");
  EXPECT_EQ(reached.deep_link, "vorn://settings/cost-cap");
  EXPECT_EQ(parts.notifications->list(false)[1].title, "80% of your daily cap used");
  // In the user's words, as the pages are.
  for (const NotificationEntry& told : parts.notifications->list(false)) {
    EXPECT_EQ(testkit::developer_words(told.title + "\n" + told.body), std::vector<std::string>{}) << told.title;
  }
}

// One answer that passes two thresholds brings the higher one only, and a
// lower one is not told after it.
TEST_F(DailyCapTest, AnAnswerPassingSeveralThresholdsTellsTheHighest) {
  CapParts parts;
  const auto noon = utc_at(2025, 3, 9, 12);
  parts.spend(noon, 0.85);
  parts.spend(noon, 0.01);
  EXPECT_EQ(parts.told(), std::vector<std::string>{"budget_warning:2025-03-09:80"});
  parts.spend(noon, 2.0);
  EXPECT_EQ(parts.told(), (std::vector<std::string>{"budget_warning:2025-03-09:80", "budget_warning:2025-03-09:100"}));
}

// The day is the local one: spend just before local midnight is
// yesterday's, the cap resets at the zone's midnight, and a day on which
// the clock changes is 23 or 25 hours long.
TEST_F(DailyCapTest, ItResetsAtLocalMidnightEastAndWestOfUtcAndOnClockChangeDays) {
  struct Row {
    const char* name;
    const char* zone;
    core::UtcTime spent_at;    // 1.50 spent then
    core::UtcTime last_held;   // the cap still holds
    core::UtcTime reset;       // the next local midnight
    std::string reset_text;
  };
  const char* kPacific = "PST8PDT,M3.2.0,M11.1.0";
  const std::vector<Row> rows = {
      {"Tokyo", "JST-9", utc_at(2025, 3, 8, 15, 30), utc_at(2025, 3, 9, 14, 59, 59), utc_at(2025, 3, 9, 15),
       "2025-03-10 00:00 (UTC+09:00)"},
      {"California in winter", kPacific, utc_at(2025, 1, 15, 20), utc_at(2025, 1, 16, 7, 59, 59),
       utc_at(2025, 1, 16, 8), "2025-01-16 00:00 (UTC-08:00)"},
      {"the spring day of 23 hours", kPacific, utc_at(2025, 3, 9, 9), utc_at(2025, 3, 10, 6, 59, 59),
       utc_at(2025, 3, 10, 7), "2025-03-10 00:00 (UTC-07:00)"},
      {"the autumn day of 25 hours", kPacific, utc_at(2025, 11, 2, 8), utc_at(2025, 11, 3, 7, 59, 59),
       utc_at(2025, 11, 3, 8), "2025-11-03 00:00 (UTC-08:00)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScopedTimeZone local(row.zone);
    CapParts parts;
    parts.spend(row.spent_at, 1.5);
    const auto held = parts.cap->refusal(row.last_held);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->resets_at, row.reset);
    EXPECT_EQ(core::format_local_time(held->resets_at), row.reset_text);
    EXPECT_FALSE(parts.cap->refusal(row.reset));
    const auto next_day = parts.cap->standing(row.reset);
    ASSERT_TRUE(next_day);
    EXPECT_EQ(next_day->spent_usd, 0.0);
    // Spend of the new day counts from 0.
    parts.spend(row.reset + minutes{1}, 0.9);
    EXPECT_FALSE(parts.cap->refusal(row.reset + minutes{2}));
    EXPECT_EQ(parts.told().back(), "budget_warning:" + core::format_local_day(core::local_day_of(row.reset)) + ":80");
  }
}

// The day a check counts is kept between checks, so a thread asks the
// calendar about once a day: the spend still holds to the last instant of
// its day, not an instant after, also when the day just ended or the one
// that begins is one the clock changes on, and a check of the day before
// still finds it.
TEST_F(DailyCapTest, TheCapHoldsToTheLastInstantOfItsDayAndNoFurther) {
  const char* kPacific = "PST8PDT,M3.2.0,M11.1.0";
  struct Row {
    const char* name;
    const char* zone;
    core::UtcTime midnight;  // a local midnight
  };
  const std::vector<Row> rows = {
      {"UTC", "UTC0", utc_at(2025, 3, 10)},
      {"Tokyo", "JST-9", utc_at(2025, 3, 9, 15)},
      {"California, after the spring day of 23 hours", kPacific, utc_at(2025, 3, 10, 7)},
      {"California, before the autumn day of 25 hours", kPacific, utc_at(2025, 11, 2, 7)},
      {"California, after it", kPacific, utc_at(2025, 11, 3, 8)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScopedTimeZone local(row.zone);
    CapParts parts;
    const core::UtcTime last = row.midnight - nanoseconds{1};
    parts.spend(row.midnight - hours{3}, 1.5);
    EXPECT_TRUE(parts.cap->refusal(row.midnight - hours{2}));
    EXPECT_TRUE(parts.cap->refusal(last));
    EXPECT_FALSE(parts.cap->refusal(row.midnight));
    EXPECT_FALSE(parts.cap->refusal(row.midnight + hours{20}));
    EXPECT_TRUE(parts.cap->refusal(last));
    // Spend of the new day counts toward it alone.
    parts.spend(row.midnight, 1.0);
    EXPECT_TRUE(parts.cap->refusal(row.midnight + seconds{1}));
    EXPECT_DOUBLE_EQ(parts.cap->refusal(last)->spent_usd, 1.5);
  }
}

TEST_F(DailyCapTest, RaisingOrClearingTheCapTakesEffectAtOnceAndNoCapCountsNothing) {
  CapParts parts;
  const auto noon = utc_at(2025, 3, 9, 12);
  parts.spend(noon, 1.2);
  EXPECT_TRUE(parts.cap->refusal(noon));
  parts.settings->publish(capped(2.0));
  EXPECT_FALSE(parts.cap->refusal(noon));
  EXPECT_EQ(parts.cap->standing(noon)->percent_passed, 50);
  parts.settings->publish(capped(std::nullopt));
  EXPECT_FALSE(parts.cap->refusal(noon));
  EXPECT_FALSE(parts.cap->standing(noon));
  const std::size_t told = parts.told().size();
  parts.spend(noon, 100.0);
  EXPECT_FALSE(parts.cap->refusal(noon));
  EXPECT_EQ(parts.told().size(), told);
  // Lowered below the day's spend, the cap holds from the next request on,
  // and says so.
  parts.settings->publish(capped(0.5));
  EXPECT_TRUE(parts.cap->refusal(noon));
  EXPECT_EQ(parts.told().back(), "budget_warning:2025-03-09:100");
}

// The spend and the thresholds told come back from the history file, so a
// restart neither lets requests through nor tells a threshold again.
TEST_F(DailyCapTest, ARestartKeepsTheDaysSpendAndTellsNothingTwice) {
  testkit::TempDir folder;
  history::HistoryOptions options;
  options.path = folder.path() / "history.db";
  options.keep = days{365 * 100};
  options.batch_delay = milliseconds{10};
  const auto noon = utc_at(2025, 3, 9, 12);
  {
    CapParts before(history::History::open(options));
    before.spend(noon, 0.85);
    EXPECT_EQ(before.told(), std::vector<std::string>{"budget_warning:2025-03-09:80"});
    before.history->close();
  }
  {
    CapParts after(history::History::open(options));
    EXPECT_DOUBLE_EQ(after.cap->standing(noon)->spent_usd, 0.85);
    after.spend(noon, 0.05);
    EXPECT_EQ(after.told(), std::vector<std::string>{"budget_warning:2025-03-09:80"});
    after.spend(noon, 0.15);
    EXPECT_TRUE(after.cap->refusal(noon));
    EXPECT_EQ(after.told(), (std::vector<std::string>{"budget_warning:2025-03-09:80", "budget_warning:2025-03-09:100"}));
    after.history->close();
  }
  CapParts again(history::History::open(options));
  EXPECT_TRUE(again.cap->refusal(noon));
  again.spend(noon, 0.5);
  EXPECT_EQ(again.told().size(), 2u);
}

TEST(NotificationStoreOnce, AnIdAlreadyKeptIsNotAddedAgain) {
  NotificationStore store;
  NotificationEntry entry;
  entry.id = "update_available:1.4.0";
  EXPECT_TRUE(store.add_once(entry));
  EXPECT_FALSE(store.add_once(entry));
  store.mark_all_read();
  EXPECT_FALSE(store.add_once(entry));
  entry.id = "update_available:1.5.0";
  EXPECT_TRUE(store.add_once(entry));
  EXPECT_EQ(store.list(false).size(), 2u);
  EXPECT_EQ(store.unread_count(), 1u);
}

}  // namespace
}  // namespace vorn::daemon
