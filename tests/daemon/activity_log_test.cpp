/*
 * Tests the in-memory activity log, the local calendar day of an instant, and the entry and detail
 * views built from a log record. The log tests fill a fresh ActivityLog through the record helper
 * and read it back by id, by recency and by tool. The view tests change single fields of one such
 * record and compare what activity_entry_from_record and activity_detail_from_record make of it.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "core/local_day.hpp"
#include "daemon/activity/activity_entry.hpp"
#include "daemon/activity/activity_log.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon {
namespace {

using namespace std::chrono;

// The default time is evaluated at each call, so records made in turn carry their own times.
// Fields not set here keep their defaults, and a test sets those it needs.
ActivityRecord record(std::string id, std::string tier = "vorn-fast", double cost = 0.0,
                      core::UtcTime ts = core::utc_now()) {
  ActivityRecord r;
  r.id = std::move(id);
  r.model_used = "m";
  r.tier_used = std::move(tier);
  r.cost_usd = cost;
  r.ts = ts;
  r.status_code = 200;
  return r;
}

std::vector<std::string> ids(const std::vector<ActivityRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

TEST(ActivityLog, KeepsTheNewestThousandAndFindsThemById) {
  ActivityLog log;
  // One more than the log holds, so recording id-1000 pushes out id-0.
  for (int i = 0; i < 1001; ++i) log.record(record("id-" + std::to_string(i)));
  EXPECT_FALSE(log.get("id-0"));
  const auto all = log.recent(1000);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().id, "id-1");
  EXPECT_EQ(all.back().id, "id-1000");
  // Every kept id must still find its own record after the oldest has gone.
  for (int i = 1; i <= 1000; ++i) {
    auto found = log.get("id-" + std::to_string(i));
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->id, "id-" + std::to_string(i));
  }
  EXPECT_EQ(log.latest()->id, "id-1000");
  EXPECT_EQ(log.recent(5000).size(), 1000u);

  // An id given twice finds the newer record; the oldest goes as usual.
  ActivityRecord again = record("id-500");
  // A status no other record has, so the lookup shows which of the two id-500 records it found.
  // The repeat takes a place of its own instead of replacing the first, which is why id-1 drops
  // out.
  again.status_code = 599;
  log.record(again);
  EXPECT_EQ(log.get("id-500")->status_code, 599u);
  EXPECT_FALSE(log.get("id-1"));
}

TEST(ActivityLog, RecentLatestAndToolLookups) {
  ActivityLog log;
  EXPECT_FALSE(log.latest());
  EXPECT_TRUE(log.recent(3).empty());
  log.record(record("a"));
  log.record(record("b"));
  EXPECT_EQ(ids(log.recent(3)), (std::vector<std::string>{"a", "b"}));
  // The count picks from the newest end, while the result still runs from oldest to newest.
  EXPECT_EQ(ids(log.recent(1)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(log.recent(0).empty());
  EXPECT_FALSE(log.last_request_for_tool("codex"));

  auto tooled = record("c");
  tooled.tool_id = "codex";
  log.record(tooled);
  log.record(record("d"));
  // The newer record d has no tool id and must be passed over. The next check shows that tool ids
  // match by exact case.
  EXPECT_EQ(log.last_request_for_tool("codex")->id, "c");
  EXPECT_FALSE(log.last_request_for_tool("Codex"));
}

TEST(ActivityLog, HandsEachRecordOnAndForgetsOnRequest) {
  std::vector<std::string> handed;
  // The callback refers to handed, which is declared before the log and so outlives it.
  ActivityLog log([&](const ActivityLog::Kept& r) { handed.push_back(r->id); });
  log.record(record("a"));
  log.record(record("b"));
  EXPECT_EQ(handed, (std::vector<std::string>{"a", "b"}));
  // Returns how many records were dropped; the log goes on taking records afterwards.
  EXPECT_EQ(log.clear(), 2u);
  EXPECT_FALSE(log.latest());
  EXPECT_FALSE(log.get("a"));
  log.record(record("c"));
  EXPECT_EQ(ids(log.recent(5)), (std::vector<std::string>{"c"}));
}

TEST(LocalDay, TheSameInstantIsTheDayOfTheZoneInForce) {
  // 23:59:59 UTC on the last day of a month, and the first instant after it.
  const core::UtcTime last = sys_days{year{2024} / 1 / 31} + hours{23} + minutes{59} + seconds{59};
  const core::UtcTime next = sys_days{year{2024} / 2 / 1};
  struct ZoneCase {
    const char* zone;
    const char* last_day;
    const char* next_day;
    const char* next_month;
  };
  // POSIX zone strings count westward, so EXT-14 is fourteen hours ahead of UTC and EXT+12 twelve
  // behind. The last second of January in UTC is 13:59:59 on 1 February in the first, and the
  // first instant of February is noon on 31 January in the second.
  for (const auto& c : {ZoneCase{"EXT-14", "2024-02-01", "2024-02-01", "2024-02"},
                        ZoneCase{"EXT+12", "2024-01-31", "2024-01-31", "2024-01"},
                        ZoneCase{"UTC0", "2024-01-31", "2024-02-01", "2024-02"}}) {
    SCOPED_TRACE(c.zone);
    // Must live through the checks below: local_day_of is given just the instant, so the zone
    // comes from the surrounding state.
    testkit::ScopedTimeZone tz(c.zone);
    EXPECT_EQ(core::format_local_day(core::local_day_of(last)), c.last_day);
    EXPECT_EQ(core::format_local_day(core::local_day_of(next)), c.next_day);
    EXPECT_EQ(core::format_local_month(core::local_day_of(next)), c.next_month);
    EXPECT_EQ(core::format_local_day(core::first_of_month(core::local_day_of(next))),
              std::string(c.next_month) + "-01");
  }
  EXPECT_EQ(core::parse_local_day("2024-02-29"), core::LocalDay{year{2024} / 2 / 29});
  // Refused in turn: a day missing from a common year, a one-digit month, trailing text, nothing
  // at all, wrong separators and full-width digits.
  for (const char* bad : {"2023-02-29", "2024-2-01", "2024-02-01T", "", "2024/02/01", "２０２４-02-01"}) {
    EXPECT_FALSE(core::parse_local_day(bad)) << bad;
  }
}

TEST(ActivityDetail, ComparesWithTheFlagship) {
  auto r = record("x", "vorn-standard", 0.05);
  r.tokens_out = 2000;
  const auto detail = activity_detail_from_record(r);
  EXPECT_NEAR(detail.cost_vs_flagship_usd, 0.04, 1e-12);
  EXPECT_EQ(detail.rationale, "Routed via vorn-standard bandit.");
  EXPECT_EQ(detail.baseline_flagship_model, "claude-opus-4-6");
  EXPECT_EQ(detail.entry.summary.id, "x");
  EXPECT_EQ(detail.entry.tokens_out, 2000u);
  EXPECT_FALSE(detail.classifier_category);
  EXPECT_TRUE(detail.engines_applied.empty());

  // The figure falls as the cost rises and stops at zero: 0.05 gave 0.04, and 0.2 gives 0 and not
  // a negative number.
  r.cost_usd = 0.2;
  EXPECT_EQ(activity_detail_from_record(r).cost_vs_flagship_usd, 0.0);
  // NaN spreads through arithmetic and equals nothing, so it has to be turned into zero
  // explicitly.
  r.cost_usd = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(activity_detail_from_record(r).cost_vs_flagship_usd, 0.0);
}

// The entry names what was asked and what was sent only when a tier choice
// made them differ; otherwise it reads as before.
TEST(ActivityEntry, NamesTheModelsOnlyWhenAChoiceChangedIt) {
  struct Row {
    std::optional<std::string> requested, sent;
    bool named;
  };
  // The tier used is the same in every row, so the two model names alone decide. Equal names, or
  // none, leave both fields empty.
  const std::vector<Row> rows = {
      {"vorn-auto", "vorn-fast", true},
      {"vorn-auto", "vorn-auto", false},
      {"gpt-5", "gpt-5", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Row& row : rows) {
    auto r = record("x", "vorn-fast");
    r.requested_model = row.requested;
    r.sent_model = row.sent;
    const ActivityEntry entry = activity_entry_from_record(r);
    EXPECT_EQ(entry.requested_model, row.named ? row.requested : std::nullopt) << row.requested.value_or("none");
    EXPECT_EQ(entry.sent_model, row.named ? row.sent : std::nullopt) << row.requested.value_or("none");
    EXPECT_EQ(activity_detail_from_record(r).entry.sent_model, entry.sent_model);
  }
}

}  // namespace
}  // namespace vorn::daemon
