/*
 * Checks the daemon's spend, menu and activity answers against figures worked out by hand, with a
 * fake clock fixing what "today" means. The Observed tests record entries through the activity
 * log, start a real server and read its JSON over HTTP, while MenuRows scripts a set of tools in
 * different states to see which of them become menu rows. State has to be in place before the
 * server starts, so the fixtures and tests fill it first and call start last. Entry ids come from
 * one counter shared by the tests, so expected ids are computed from it. A few tests skip HTTP and
 * call the summing functions directly.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "daemon/api/spend_summary.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/scripted_wiring.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using http::verb;
using nlohmann::json;
using testkit::utc_at;

// Not reset between tests, so an entry's id depends on what ran before it. Tests therefore write
// "E" plus next_id for the newest entry instead of a fixed number.
int next_id = 0;

// The counter is raised before use, so right after a braced list of entries, whose items are
// evaluated left to right, next_id is the number of the last one and next_id - 1 that of the one
// before.
ActivityRecord entry(core::UtcTime ts, double cost, std::uint32_t tokens_out = 0, std::string tier = "vorn-fast") {
  ActivityRecord r;
  r.id = "E" + std::to_string(++next_id);
  r.model_used = "m";
  r.tier_used = std::move(tier);
  r.cost_usd = cost;
  r.ts = ts;
  r.tokens_out = tokens_out;
  r.status_code = 200;
  return r;
}

// A daemon whose clock reads `now`, with the activity entries recorded.
class Observed : public ::testing::Test {
 protected:
  // Clock, connectors and entries are set before start, so the server's first answer already sees
  // them. The clock is also kept in the fixture, which lets a test move time forward while the
  // server runs.
  void start_at(core::UtcTime now, const std::vector<ActivityRecord>& entries) {
    clock = std::make_shared<testkit::FakeClock>(now);
    server.state.clock = clock;
    // An empty registry: with no scripted tools the menu's tool list is an empty array, whatever
    // is installed on the machine running the tests.
    server.state.connectors = scripted_tools({}, "/nowhere").registry;
    for (const auto& e : entries) server.state.activity->record(e);
    server.start();
  }
  Reply get(const std::string& target) { return call(server.port(), {verb::get, target}); }
  // A wrong status is recorded without stopping, so the body is still parsed; a body that isn't
  // JSON then throws, and the test fails with that exception.
  json get_json(const std::string& target) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }

  // Days are counted in the local zone, so it is pinned to UTC and the dates in the tests hold on
  // any machine. It is declared before the server so that the zone is already set when the server
  // is built.
  testkit::ScopedTimeZone zone{"UTC0"};
  ApiServer server;
  std::shared_ptr<testkit::FakeClock> clock;
};

// The costs are powers of two, so their sums are exact and can be compared with EXPECT_EQ. Today
// is 0.25 + 0.125 = 0.375, the month adds yesterday's 0.5 to make 0.875, and the 1.0 from the last
// second of May is in neither. The entry at 00:00:00 shows that a day includes its first instant.
TEST_F(Observed, DayAndMonthAtTheLastSecondOfADay) {
  start_at(utc_at(2025, 6, 15, 23, 59, 59), {
                                                entry(utc_at(2025, 5, 31, 23, 59, 59), 1.0),  // last month
                                                entry(utc_at(2025, 6, 14, 23, 59, 59), 0.5),  // yesterday
                                                entry(utc_at(2025, 6, 15), 0.25),              // midnight today
                                                entry(utc_at(2025, 6, 15, 23, 59, 59), 0.125),
                                            });
  const json spend = get_json("/api/spend");
  EXPECT_EQ(spend["today_usd"], 0.375);
  EXPECT_EQ(spend["today_count"], 2);
  EXPECT_EQ(spend["month_usd"], 0.875);
  EXPECT_EQ(spend["month_count"], 3);

  const json menu = get_json("/api/menu");
  EXPECT_EQ(menu["spend_today_usd"], 0.375);
  EXPECT_EQ(menu["last_route"]["ts"], "2025-06-15T23:59:59Z");
  EXPECT_EQ(menu["built_at"], "2025-06-15T23:59:59Z");

  // One second later it is another day; the month stays.
  clock->advance(1s);
  EXPECT_EQ(get_json("/api/spend")["today_count"], 0);
  EXPECT_EQ(get_json("/api/spend")["month_count"], 3);
  EXPECT_EQ(get_json("/api/menu")["spend_today_usd"], 0.0);
}

// The earlier entry is barely half an hour old but lies in another day and another month, so it
// must be missing from both sums: the windows are calendar ones, not the last 24 hours or 30 days.
// Its tier must not appear in the slices either, which leaves vorn-standard with the whole share.
TEST_F(Observed, FirstOfAMonthCountsNothingOfYesterday) {
  start_at(utc_at(2025, 7, 1, 0, 30), {
                                          entry(utc_at(2025, 6, 30, 23, 59, 59), 2.0, 1000),
                                          entry(utc_at(2025, 7, 1), 0.5, 0, "vorn-standard"),
                                      });
  const json spend = get_json("/api/spend");
  EXPECT_EQ(spend["today_usd"], 0.5);
  EXPECT_EQ(spend["month_usd"], 0.5);
  EXPECT_EQ(spend["today_count"], 1);
  EXPECT_EQ(spend["month_count"], 1);
  EXPECT_EQ(spend["by_tier_today"], json::parse(R"([{"tier":"vorn-standard","count":1,"spend_usd":0.5,"fraction":1.0}])"));
}

// The last route is the newest entry of any day, while the spend and savings beside it cover today
// alone.
TEST_F(Observed, YesterdayIsTheLastRouteButNotTodaysSpend) {
  start_at(utc_at(2025, 6, 16, 9), {entry(utc_at(2025, 6, 15, 23), 0.3, 5000)});
  const json menu = get_json("/api/menu");
  EXPECT_EQ(menu["spend_today_usd"], 0.0);
  EXPECT_EQ(menu["savings_today_usd"], 0.0);
  EXPECT_EQ(menu["last_route"]["id"], "E" + std::to_string(next_id));
}

TEST_F(Observed, SavingsAreClampedPerEntry) {
  const auto today = utc_at(2025, 6, 15, 12);
  start_at(today, {
                      entry(today, 0.005, 1000),  // saves 0.04
                      entry(today, 0.05, 1000),   // costs more than the flagship: saves nothing
                      entry(today, 0.01, 2000),   // saves 0.08
                      entry(today, 0.02, 0),      // no output: saves nothing
                  });
  const json spend = get_json("/api/spend");
  EXPECT_NEAR(spend["savings_today_usd"].get<double>(), 0.12, 1e-12);
  EXPECT_NEAR(spend["savings_month_usd"].get<double>(), 0.12, 1e-12);
  EXPECT_NEAR(spend["today_usd"].get<double>(), 0.085, 1e-12);
  EXPECT_NEAR(get_json("/api/menu")["savings_today_usd"].get<double>(), 0.12, 1e-12);

  // next_id - 1 is the third entry, with its own 0.08, and next_id the fourth, whose negative
  // difference shows as 0.0 in the detail as well.
  const json detail = get_json("/api/activity/E" + std::to_string(next_id - 1));
  EXPECT_NEAR(detail["cost_vs_flagship_usd"].get<double>(), 0.08, 1e-12);
  EXPECT_EQ(get_json("/api/activity/E" + std::to_string(next_id))["cost_vs_flagship_usd"], 0.0);
}

// Compares the raw text, because -0.0 == 0.0 holds for doubles and a check on parsed JSON would
// let a "-0.0" through. The second tier gives the slices two negative zeros to print too, which
// the search for ":-0" covers.
TEST_F(Observed, ZeroSumsAreWrittenAsPositiveZero) {
  const auto today = utc_at(2025, 6, 15, 12);
  start_at(today, {entry(today, -0.0), entry(today, -0.0, 0, "vorn-auto")});
  const std::string spend = get("/api/spend").body;
  EXPECT_NE(spend.find(R"("today_usd":0.0,"month_usd":0.0,)"), std::string::npos) << spend;
  EXPECT_NE(spend.find(R"("savings_today_usd":0.0,"savings_month_usd":0.0,)"), std::string::npos) << spend;
  EXPECT_EQ(spend.find(":-0"), std::string::npos) << spend;
  const std::string menu = get("/api/menu").body;
  EXPECT_NE(menu.find(R"("spend_today_usd":0.0,"savings_today_usd":0.0,)"), std::string::npos) << menu;
}

// Fractions are shares of today's total, here 0.25 + 0.5 + 0.25 = 1.0. Yesterday's 9.0 would
// otherwise lead the list and shrink the other shares.
TEST_F(Observed, TierSlicesLargestSpendFirst) {
  const auto today = utc_at(2025, 6, 15, 12);
  start_at(today, {entry(today, 0.25, 0, "vorn-fast"), entry(today, 0.5, 0, "vorn-reasoning"),
                   entry(today, 0.25, 0, "vorn-reasoning"), entry(today - 24h, 9.0, 0, "vorn-standard")});
  EXPECT_EQ(get_json("/api/spend")["by_tier_today"], json::parse(R"([
      {"tier":"vorn-reasoning","count":2,"spend_usd":0.75,"fraction":0.75},
      {"tier":"vorn-fast","count":1,"spend_usd":0.25,"fraction":0.25}])"));
}

// With a total of zero the share would be 0/0, so it is given as 0.0. The two spellings also stay
// separate slices: tier names are compared with their case.
TEST_F(Observed, FreeTiersHaveNoFraction) {
  const auto today = utc_at(2025, 6, 15, 12);
  start_at(today, {entry(today, 0.0, 0, "vorn-fast"), entry(today, 0.0, 0, "Vorn-Fast")});
  const json slices = get_json("/api/spend")["by_tier_today"];
  ASSERT_EQ(slices.size(), 2u);
  for (const json& slice : slices) EXPECT_EQ(slice["fraction"], 0.0);
}

// The exact body pins the order of the fields, the "0.0" form of zero amounts, and empty arrays
// rather than null. In the menu, by contrast, a missing account or last route is null.
TEST_F(Observed, FreshDaemon) {
  start_at(utc_at(2025, 6, 15, 12), {});
  EXPECT_EQ(get("/api/spend").body,
            R"({"today_usd":0.0,"month_usd":0.0,"today_count":0,"month_count":0,)"
            R"("savings_today_usd":0.0,"savings_month_usd":0.0,"by_tier_today":[],)"
            R"("day":"2025-06-15","month":"2025-06","by_tool":[]})");
  const json menu = get_json("/api/menu");
  EXPECT_EQ(menu["account_email"], nullptr);
  EXPECT_EQ(menu["last_route"], nullptr);
  EXPECT_EQ(menu["unread_notifications"], 0);
  EXPECT_EQ(menu["tools"], json::array());
  EXPECT_EQ(menu["paused"], false);
  EXPECT_EQ(menu["status"]["api_key_configured"], false);
  EXPECT_EQ(menu["status"]["proxy_state"], "running");
}

TEST_F(Observed, NoActivityLogGivesZeros) {
  // Both stores are dropped before the start, so the server runs without them. This works with
  // start_at because the entry list is empty; an entry would be recorded through the pointer just
  // cleared.
  server.state.activity.reset();
  server.state.history.reset();
  start_at(utc_at(2025, 6, 15, 12), {});
  EXPECT_EQ(get_json("/api/spend")["by_tier_today"], json::array());
  EXPECT_EQ(get_json("/api/menu")["last_route"], nullptr);
  EXPECT_EQ(get("/api/activity").body, "[]");
  EXPECT_EQ(get("/api/activity/E1").status, 404u);
  EXPECT_EQ(get("/api/spend/days").body, "[]");
}

// Today is the user's own day: the local date of the machine's zone, and
// the answers say which it is.
TEST_F(Observed, TodayIsTheLocalDayAndTheAnswersSayWhich) {
  // The zone is a POSIX TZ string, whose sign runs opposite to the usual notation: "JST-9" is nine
  // hours ahead of UTC. The part after PST8PDT starts summer time on the second Sunday of March
  // and ends it on the first Sunday of November.
  struct ZoneCase {
    const char* zone;
    const char* day;
    double today_usd;
    double month_usd;
  };
  // 15:30 UTC on 31 March is 00:30 on 1 April in Tokyo, 08:30 on 31 March
  // in California (summer time).
  const auto now = utc_at(2025, 3, 31, 15, 30);
  // Costs of 1, 2, 4 and 8 make each sum name its entries. In Tokyo just the 2.0 falls on 1 April,
  // so day and month are both 2.0. In California 1 + 2 + 8 = 11.0 fall on the 31st, and the 4.0
  // from the 30th brings March to 15.0.
  const std::vector<ActivityRecord> answers = {
      entry(utc_at(2025, 3, 31, 14, 59), 1.0),   // Tokyo: 23:59 on the 31st
      entry(utc_at(2025, 3, 31, 15, 1), 2.0),    // Tokyo: 00:01 on the 1st
      entry(utc_at(2025, 3, 31, 6, 59), 4.0),    // California: 23:59 on the 30th
      entry(utc_at(2025, 3, 31, 7, 1), 8.0),     // California: 00:01 on the 31st
  };
  for (const auto& c : {ZoneCase{"JST-9", "2025-04-01", 2.0, 2.0},
                        ZoneCase{"PST8PDT,M3.2.0,M11.1.0", "2025-03-31", 11.0, 15.0}}) {
    SCOPED_TRACE(c.zone);
    testkit::ScopedTimeZone local(c.zone);
    // A new history for each zone, filled while that zone is set, so neither case carries over
    // entries or days from the other.
    auto history = history::History::in_memory();
    for (const auto& a : answers) history->ring()->record(a);
    const auto spend = summarize_spend(*history, now);
    EXPECT_EQ(spend.day, c.day);
    EXPECT_EQ(spend.month, std::string(c.day).substr(0, 7));
    EXPECT_EQ(spend.today_usd, c.today_usd);
    EXPECT_EQ(spend.month_usd, c.month_usd);
  }
  // Replaces the fixture's UTC for the rest of the test, so the entries are recorded and the
  // requests answered on Tokyo's calendar.
  testkit::ScopedTimeZone tokyo("JST-9");
  start_at(now, answers);
  EXPECT_EQ(get_json("/api/spend")["day"], "2025-04-01");
  EXPECT_EQ(get_json("/api/menu")["spend_day"], "2025-04-01");
  EXPECT_EQ(get_json("/api/menu")["spend_today_usd"], 2.0);
}

// Days run oldest first and end with today, and a day without entries still gets a row of zeros,
// so a chart has no gaps. The 0.25 entry has 1000 output tokens but costs more than the flagship
// would, hence savings of 0.0.
TEST_F(Observed, SpendByDayCoversEveryDayWithItsTiers) {
  const auto now = utc_at(2025, 6, 15, 12);
  start_at(now, {entry(now - 48h, 0.5, 0, "vorn-fast"), entry(now - 48h, 1.5, 0, "vorn-reasoning"),
                 entry(now, 0.25, 1000), entry(now - 24h * 40, 9.0)});
  const json days = get_json("/api/spend/days?days=3");
  EXPECT_EQ(days, json::parse(R"([
      {"day":"2025-06-13","count":2,"spend_usd":2.0,"savings_usd":0.0,"by_tier":[
        {"tier":"vorn-reasoning","count":1,"spend_usd":1.5,"fraction":0.75},
        {"tier":"vorn-fast","count":1,"spend_usd":0.5,"fraction":0.25}]},
      {"day":"2025-06-14","count":0,"spend_usd":0.0,"savings_usd":0.0,"by_tier":[]},
      {"day":"2025-06-15","count":1,"spend_usd":0.25,"savings_usd":0.0,"by_tier":[
        {"tier":"vorn-fast","count":1,"spend_usd":0.25,"fraction":1.0}]}])"));
  // Without a number the answer covers 30 days. Zero is raised to 1 and 5000 cut to 366, whereas a
  // negative number is refused with 400.
  EXPECT_EQ(get_json("/api/spend/days").size(), 30u);
  EXPECT_EQ(get_json("/api/spend/days?days=0").size(), 1u);
  EXPECT_EQ(get_json("/api/spend/days?days=5000").size(), 366u);
  // Of 366 rows the last, index 365, is today, so the entry from 40 days ago sits at 365 - 40 =
  // 325, which is 366 - 41.
  EXPECT_EQ(get_json("/api/spend/days?days=366")[366 - 41]["spend_usd"], 9.0);
  EXPECT_EQ(get("/api/spend/days?days=-1").status, 400u);
}

// Spend by tool, today's and the month's, from the per-day totals: local
// days, the connectors' names, and the same after a restart.
TEST(SpendByTool, TodayAndTheMonthPerToolInLocalDaysAcrossARestart) {
  // 15:30 UTC on 1 April is 00:30 on 2 April in Tokyo: "today" is the 2nd,
  // yesterday the 1st.
  testkit::ScopedTimeZone tokyo("JST-9");
  const auto now = utc_at(2025, 4, 1, 15, 30);
  struct Row {
    std::optional<std::string> tool;
    core::UtcTime ts;
    double cost;
  };
  const std::vector<Row> rows = {
      {"codex", utc_at(2025, 3, 31, 14, 59), 4.0},        // Tokyo: 31 March, last month
      {"codex", utc_at(2025, 3, 31, 15, 1), 0.5},         // Tokyo: 1 April
      {"codex", utc_at(2025, 4, 1, 14, 0), 0.25},         // Tokyo: 1 April, 23:00
      {"claude-code", utc_at(2025, 4, 1, 15, 1), 1.0},    // Tokyo: 2 April, today
      {"claude-code", utc_at(2025, 4, 1, 15, 29), 0.125},
      {"opencode", utc_at(2025, 4, 1, 15, 2), 0.0},       // free, but counted
      {"my-agent", utc_at(2025, 4, 1, 10, 0), 2.0},       // named by hand: no connector
      {std::nullopt, utc_at(2025, 4, 1, 15, 3), 0.0625},  // no tool
      {std::nullopt, utc_at(2025, 4, 1, 3, 0), 0.0625},
  };
  // Ordered by the month's spend, largest first: 2.0, 1.125, 0.75, 0.125, 0.0. Codex has 0.5 +
  // 0.25 without the 4.0 from March. An id no connector knows keeps its row with a null name,
  // requests without a tool share one row with a null id, and a free tool is listed for its count.
  const json expected = json::parse(R"([
      {"tool_id":"my-agent","tool_name":null,"today_count":0,"today_usd":0.0,"month_count":1,"month_usd":2.0},
      {"tool_id":"claude-code","tool_name":"Claude Code","today_count":2,"today_usd":1.125,"month_count":2,
       "month_usd":1.125},
      {"tool_id":"codex","tool_name":"Codex CLI","today_count":0,"today_usd":0.0,"month_count":2,"month_usd":0.75},
      {"tool_id":null,"tool_name":null,"today_count":1,"today_usd":0.0625,"month_count":2,"month_usd":0.125},
      {"tool_id":"opencode","tool_name":"OpenCode","today_count":1,"today_usd":0.0,"month_count":1,"month_usd":0.0}])");
  testkit::TempDir folder;
  const auto file = folder.path() / "history.db";
  // Starts a separate server over the given history on each call, with the clock at the given
  // instant, so one file can be read as if by successive daemons.
  const auto spend_of = [&](std::shared_ptr<history::History> history, core::UtcTime at) {
    ApiServer server;
    server.state.clock = std::make_shared<testkit::FakeClock>(at);
    server.use_history(std::move(history));
    server.start();
    const Reply reply = call(server.port(), {verb::get, "/api/spend"});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  };
  {
    auto history = history::History::open({.path = file});
    for (const Row& row : rows) {
      ActivityRecord r = entry(row.ts, row.cost);
      r.tool_id = row.tool;
      // Recorded on the history itself, not on its in-memory ring as in the zone test above,
      // because these rows have to be in the file when it is reopened.
      history->record(r);
    }
    const json spend = spend_of(history, now);
    EXPECT_EQ(spend["day"], "2025-04-02");
    EXPECT_EQ(spend["by_tool"], expected);
    // Two for claude-code, one for opencode and one without a tool.
    EXPECT_EQ(spend["today_count"], 4);
    // Closed before the same file is opened again, so the next answer rests on what was stored
    // rather than on this object's memory.
    history->close();
  }
  // The last check below uses 15:00 UTC on 30 April, which is exactly midnight on 1 May in Tokyo,
  // so even the first instant of a month has none of April's rows.
  EXPECT_EQ(spend_of(history::History::open({.path = file}), now)["by_tool"], expected) << "after a restart";
  // The next month starts empty.
  EXPECT_EQ(spend_of(history::History::open({.path = file}), utc_at(2025, 4, 30, 15, 0))["by_tool"], json::array());
}

// Rows of one tier are merged across tools: vorn-fast has 0.01 without a tool and 0.03 from codex,
// so 0.04 of 0.10, a fraction of 0.4 and a count of 2. The larger vorn-reasoning comes first
// although its row is second in the input.
TEST(TierSlices, GroupSortAndShareTheTotal) {
  const auto day = core::LocalDay{std::chrono::year{2025} / 6 / 15};
  const auto row = [&](std::string tier, std::string tool, double cost) {
    return history::DayTotal{day, std::move(tier), std::move(tool), 1, history::nano_usd(cost), 0};
  };
  const auto slices = tier_slices({row("vorn-fast", "", 0.01), row("vorn-reasoning", "codex", 0.06),
                                   row("vorn-fast", "codex", 0.03)});
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].tier, "vorn-reasoning");
  EXPECT_EQ(slices[0].count, 1u);
  EXPECT_EQ(slices[0].spend_usd, 0.06);
  EXPECT_NEAR(slices[0].fraction, 0.6, 1e-12);
  EXPECT_EQ(slices[1].tier, "vorn-fast");
  EXPECT_EQ(slices[1].count, 2u);
  EXPECT_EQ(slices[1].spend_usd, 0.04);
  EXPECT_NEAR(slices[1].fraction, 0.4, 1e-12);

  for (const auto& s : tier_slices({row("a", "", 0.0), row("b", "", 0.0)})) EXPECT_EQ(s.fraction, 0.0);
  EXPECT_TRUE(tier_slices({}).empty());
}

// Five tools cover the ways a menu row can turn out: two installed with a receipt, one whose
// status check fails, one whose detection fails, and one with a receipt but no longer installed.
// The server is left unstarted so that a test can still change its state.
class MenuRows : public ::testing::Test {
 protected:
  MenuRows() {
    using connectors::ToolStatus;
    server.state.clock = std::make_shared<testkit::FakeClock>(utc_at(2025, 6, 15, 12));
    // Registered out of byte order on purpose.
    tools = scripted_tools({"codex", "claude-code", "aider", "zed", "cline"}, folder.path());
    server.state.connectors = tools.registry;
    // A reference, not a copy: the statuses scripted below have to reach the manifest that the
    // server's store hands out.
    manifest::Manifest& m = server.store().manifest;
    script_status(tools["codex"], m, ipc::ToolStatus::Routed);
    script_status(tools["claude-code"], m, ipc::ToolStatus::Drifted);
    tools["aider"].fail_at = FailAt::Status;
    tools["zed"].fail_at = FailAt::Detect;
    script_status(tools["cline"], m, ipc::ToolStatus::Routed);
    tools["cline"].installed = false;  // a receipt, but the tool is gone
  }
  json menu() { return json::parse(call(server.port(), {verb::get, "/api/menu"}).body); }

  // Declared first because the constructor needs its path for the tools, and so that it is
  // destroyed last, after the tools and the server that use it.
  testkit::TempDir folder;
  ScriptedTools tools;
  ApiServer server;
};

// Detection decides whether there is a row: zed, whose detection fails, and cline, which is gone,
// have none, and cline's receipt doesn't bring it back. A failed status check costs aider its
// status but not its row.
TEST_F(MenuRows, DetectedToolsInByteOrderWithReceipts) {
  server.start();
  const json rows = menu()["tools"];
  ASSERT_EQ(rows.size(), 3u) << rows;
  EXPECT_EQ(rows[0]["id"], "aider");
  EXPECT_EQ(rows[0]["status"], "unconfigured");  // its status check failed
  EXPECT_EQ(rows[0]["receipt"], nullptr);
  EXPECT_EQ(rows[1]["id"], "claude-code");
  EXPECT_EQ(rows[1]["status"], "drifted");
  EXPECT_EQ(rows[2]["id"], "codex");
  EXPECT_EQ(rows[2]["status"], "routed");
  EXPECT_EQ(rows[2]["descriptor"]["name"], "Scripted codex");
  EXPECT_EQ(rows[2]["receipt"]["tool"], "codex");
}

// A manifest that can't be loaded must not take the menu down: the answer is still 200 with the
// same three rows. Codex drops from routed to unconfigured because its status depends on the
// receipt.
TEST_F(MenuRows, UnreadableManifestGivesRowsWithoutReceipts) {
  server.store().fail_load = core::CoreError::json({"bad", 1, 1});
  server.start();
  const Reply reply = call(server.port(), {verb::get, "/api/menu"});
  ASSERT_EQ(reply.status, 200u);
  const json rows = json::parse(reply.body)["tools"];
  ASSERT_EQ(rows.size(), 3u);
  for (const json& row : rows) EXPECT_EQ(row["receipt"], nullptr);
  EXPECT_EQ(rows[2]["status"], "unconfigured");  // asked without its receipt
}

TEST_F(MenuRows, PausedUnreadAndKey) {
  std::vector<NotificationEntry> notes;
  // The flag after the time marks a notification as read, so n2 is left out of the unread count.
  notes.push_back({"n1", NotificationKind::Info, "t", "b", utc_at(2025, 6, 1), false, std::nullopt});
  notes.push_back({"n2", NotificationKind::Info, "t", "b", utc_at(2025, 6, 1), true, std::nullopt});
  notes.push_back({"n3", NotificationKind::Info, "t", "b", utc_at(2025, 6, 1), false, std::nullopt});
  server.state.notifications = std::make_shared<NotificationStore>(std::move(notes));
  server.start();
  const auto home = core::product_home_dir();
  ASSERT_TRUE(home);
  // A directory is made, not a file, so there is no content to read: something of that name in the
  // home folder is enough to count as paused. It appears after the start, so the running server
  // has to notice it.
  std::filesystem::create_directory(*home / "paused.json");
  const json m = menu();
  // n1, n3, and the drifted tool's notification made by this very call.
  EXPECT_EQ(m["unread_notifications"], 3);
  EXPECT_EQ(m["paused"], true);
  EXPECT_EQ(m["status"]["paused"], true);
}

}  // namespace
}  // namespace vorn::daemon::api
