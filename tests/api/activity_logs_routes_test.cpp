/*
 * Checks the activity and log tail routes by filling the server's state directly and reading the
 * answers over its port. Activity entries are numbered, and the number is carried in the id, so a
 * listing can be compared as a plain list of integers. The fixtures hold one server per test; some
 * tests add records before it starts and others while it runs, as both must show up in the
 * answers.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/api/api_fixture.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;
using nlohmann::json;

// Entry 2 gets the id "01J1002"; listed() undoes this by dropping the three leading characters and
// subtracting 1000. Cost, time and status are the same for every entry, and tests that need others
// change them on the returned record.
ActivityRecord numbered(int n) {
  ActivityRecord r;
  r.id = "01J" + std::to_string(1000 + n);
  r.model_used = "claude-haiku-4-5";
  r.tier_used = "vorn-fast";
  r.cost_usd = 0.01;
  r.latency_ms = 40;
  r.ts = testkit::utc_at(2025, 6, 15, 12);
  r.tokens_in = 7;
  r.tokens_out = 2000;
  r.status_code = 200;
  return r;
}

// The whole numbers from `from` to `to`.
std::vector<int> numbers(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

class ActivityRoutes : public ::testing::Test {
 protected:
  void start_with(int entries) {
    for (int i = 1; i <= entries; ++i) server.state.activity->record(numbered(i));
    server.start();
  }
  Reply get(const std::string& target) { return call(server.port(), {verb::get, target}); }
  // The numbers of the listed entries, in answer order.
  std::vector<int> listed(const std::string& target) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::vector<int> out;
    for (const json& e : json::parse(reply.body)) out.push_back(std::stoi(e["summary"]["id"].get<std::string>().substr(3)) - 1000);
    return out;
  }

  ApiServer server;
};

TEST_F(ActivityRoutes, LimitDefaultsAndBounds) {
  start_with(600);
  // Without a limit the newest 50 entries come back, oldest first: 551 to 600.
  EXPECT_EQ(listed("/api/activity"), numbers(551, 600));
  // A limit of 0 is raised to 1 instead of giving an empty list.
  EXPECT_EQ(listed("/api/activity?limit=0"), numbers(600, 600));
  // "%2B7" decodes to "+7", which is accepted as seven: 594 to 600.
  EXPECT_EQ(listed("/api/activity?limit=%2B7"), numbers(594, 600));
  // All 600 entries are held, so the 500 here is the cap on one answer.
  EXPECT_EQ(listed("/api/activity?limit=10000").size(), 500u);
  EXPECT_EQ(listed("/api/activity?other=3"), numbers(551, 600));
}

TEST_F(ActivityRoutes, MalformedLimitsAreRefused) {
  start_with(2);
  // A limit above what is held is fine and returns everything.
  EXPECT_EQ(listed("/api/activity?limit=3"), (std::vector<int>{1, 2}));
  // A raw "+" is a space, so "+7" reads " 7", which is no count.
  for (const std::string query : {"limit=-1", "limit=", "limit=abc", "limit=%2B", "limit=+7", "limit=1&limit=1",
                                  "limit=18446744073709551616"}) {
    SCOPED_TRACE(query);
    const Reply refused = get("/api/activity?" + query);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_TRUE(refused.body.starts_with("Failed to deserialize query string: ")) << refused.body;
  }
}

TEST_F(ActivityRoutes, EntryForm) {
  start_with(1);
  // Comparing the body as text also fixes the member order and the explicit nulls, and shows that
  // usage_note is left out when unset.
  EXPECT_EQ(get("/api/activity").body,
            R"([{"summary":{"id":"01J1001","tool_id":null,"model_used":"claude-haiku-4-5","tier_used":"vorn-fast",)"
            R"("cost_usd":0.01,"latency_ms":40,"ts":"2025-06-15T12:00:00Z"},"tokens_in":7,"tokens_out":2000,)"
            R"("status_code":200,"error_message":null}])");
  // An entry whose usage could not be read says so, in the list and the
  // detail alike.
  ActivityRecord unread = numbered(2);
  unread.usage_note = "the usage could not be read: why";
  server.state.activity->record(unread);
  // The newest entry is last in the list, hence back().
  EXPECT_EQ(json::parse(get("/api/activity").body).back()["usage_note"], "the usage could not be read: why");
  EXPECT_EQ(json::parse(get("/api/activity/01J1002").body)["entry"]["usage_note"], "the usage could not be read: why");
}

TEST_F(ActivityRoutes, DetailByExactId) {
  start_with(3);
  const Reply found = get("/api/activity/01J1002");
  ASSERT_EQ(found.status, 200u);
  const json detail = json::parse(found.body);
  EXPECT_EQ(detail["entry"]["summary"]["id"], "01J1002");
  // Details that the record does not carry are still sent, as null or as an empty list.
  EXPECT_EQ(detail["classifier_category"], nullptr);
  EXPECT_EQ(detail["classifier_confidence"], nullptr);
  EXPECT_EQ(detail["engines_applied"], json::array());
  EXPECT_EQ(detail["candidates_considered"], json::array());
  EXPECT_EQ(detail["rationale"], "Routed via vorn-fast bandit.");
  EXPECT_EQ(detail["cost_vs_flagship_usd"], 0.08);
  EXPECT_EQ(detail["baseline_flagship_model"], "claude-opus-4-6");

  // Three near misses: the wrong case, a number that was not recorded, and a mere prefix of ids
  // that exist.
  for (const std::string id : {"01j1002", "01J1009", "01J100"}) {
    SCOPED_TRACE(id);
    const Reply missing = get("/api/activity/" + id);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, R"({"code":"tool_not_found","message":"no activity entry with id=)" + id + R"("})");
  }
}

TEST_F(ActivityRoutes, CursorAndFiltersPageThroughWhatIsHeld) {
  // Days depend on the time zone, so it is fixed to match the UTC times given to the records.
  testkit::ScopedTimeZone utc("UTC0");
  for (int i = 1; i <= 600; ++i) {
    ActivityRecord r = numbered(i);
    // Entries 100 to 600 in steps of 100 fail by status. Entry 555 keeps status 200 and has just
    // an error message, and 591 to 600 fall on the next day.
    if (i % 100 == 0) r.status_code = 429;
    if (i == 555) r.error_message = "the tool closed the connection after 3 of the answer's events";
    if (i > 590) r.ts = testkit::utc_at(2025, 6, 16, 9);
    server.state.activity->record(r);
  }
  server.start();
  // The cursor entry itself is left out, so the page before 551 ends at 550.
  EXPECT_EQ(listed("/api/activity?before=01J1551"), numbers(501, 550));
  EXPECT_EQ(listed("/api/activity?before=01J1004&limit=10"), numbers(1, 3));
  EXPECT_TRUE(listed("/api/activity?before=01J1001").empty());
  EXPECT_EQ(listed("/api/activity?status=error"), (std::vector<int>{100, 200, 300, 400, 500, 555, 600}));
  // Filters and cursor apply before the limit: the errors before 555 are 100 to 500, and the
  // newest two of them are 400 and 500.
  EXPECT_EQ(listed("/api/activity?status=error&before=01J1555&limit=2"), (std::vector<int>{400, 500}));
  EXPECT_EQ(listed("/api/activity?day=2025-06-16"), numbers(591, 600));
  // The 15th ends with entry 590, so its last three are 588 to 590.
  EXPECT_EQ(listed("/api/activity?day=2025-06-15&limit=3"), numbers(588, 590));
  EXPECT_TRUE(listed("/api/activity?day=2025-06-17").empty());
  // The last query has the right form, but June has 30 days.
  for (const std::string query : {"before=", "status=failed", "day=15.06.2025", "day=2025-06-31"}) {
    SCOPED_TRACE(query);
    const Reply refused = get("/api/activity?" + query);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_TRUE(refused.body.starts_with("Failed to deserialize query string: ")) << refused.body;
  }
}

TEST_F(ActivityRoutes, DeletingForgetsTheEntriesAndKeepsTheSpend) {
  testkit::ScopedTimeZone utc("UTC0");
  // The clock is set before the server starts and stands at 18:00 on the day of the records, so
  // their noon entries count as today's spend.
  server.state.clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2025, 6, 15, 18));
  start_with(20);
  const Reply deleted = call(server.port(), {verb::delete_, "/api/activity"});
  EXPECT_EQ(deleted.status, 200u);
  EXPECT_EQ(deleted.body, R"({"deleted":20})");
  EXPECT_EQ(get("/api/activity").body, "[]");
  EXPECT_EQ(get("/api/activity/01J1005").status, 404u);
  const json spend = json::parse(get("/api/spend").body);
  // The list is empty by now, yet the spend still counts 20 entries at 0.01 each, 0.2 in all.
  EXPECT_EQ(spend["today_count"], 20);
  EXPECT_EQ(spend["today_usd"], 0.2);
  EXPECT_EQ(call(server.port(), {verb::delete_, "/api/activity", std::nullopt}).status, 401u);
}

TEST_F(ActivityRoutes, EvictedEntriesAreGone) {
  // One entry more than the 1000 that are kept: entry 1 is dropped and entry 2 is still found.
  start_with(1001);
  EXPECT_EQ(get("/api/activity/01J1001").status, 404u);
  EXPECT_EQ(get("/api/activity/01J1002").status, 200u);
}

class LogTailRoute : public ::testing::Test {
 protected:
  void log(int n, const char* level = "INFO") {
    for (int i = 0; i < n; ++i) server.state.log_ring->push({"2025-06-15T12:00:00.000Z", level, "line " + std::to_string(i)});
  }
  json tail(const std::string& query = "") {
    const Reply reply = call(server.port(), {verb::get, "/api/logs/tail" + query});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }
  ApiServer server;
};

TEST_F(LogTailRoute, CountsAndTruncation) {
  // The lines are pushed after the start, so the route has to read the ring at each request.
  server.start();
  log(10);
  json t = tail("?lines=100");
  EXPECT_EQ(t["lines"].size(), 10u);
  EXPECT_EQ(t["truncated"], false);
  EXPECT_EQ(t["lines"][0], json::parse(R"({"ts":"2025-06-15T12:00:00.000Z","level":"INFO","message":"line 0"})"));

  // A count of 0 is raised to 1. The newest of the ten lines is returned, and truncated is true
  // because nine were left out.
  t = tail("?lines=0");
  EXPECT_EQ(t["lines"].size(), 1u);
  EXPECT_EQ(t["lines"][0]["message"], "line 9");
  EXPECT_EQ(t["truncated"], true);

  // With 2001 lines pushed in total, the default gives 100 and a request for 5000 is cut to 1000.
  log(1991);
  EXPECT_EQ(tail()["lines"].size(), 100u);
  EXPECT_EQ(tail("?lines=5000")["lines"].size(), 1000u);
  EXPECT_EQ(call(server.port(), {verb::get, "/api/logs/tail?lines=x"}).status, 400u);
}

}  // namespace
}  // namespace vorn::daemon::api
