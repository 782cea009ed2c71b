/*
 * Sends requests to an ApiServer running in the test's own process and checks the reply text
 * together with the notification store behind it. Stores, connectors and clocks go into
 * server.state before start(). The drift and update tests share one rule: meeting the same event
 * again leaves the number of entries as it was. The last test covers the daily cap in the menu,
 * which depends on the clock, the local time zone and the published settings.
 */
#include <future>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ipc/ipc_error.hpp"
#include "ipc/record_writer.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/scripted_wiring.hpp"
#include "tests/kit/developer_words.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono;
using namespace std::chrono_literals;
using http::verb;

const core::UtcTime kAt = sys_days{2025y / June / 2} + 10h;

// Replies are compared as text, so the member order here has to match the server's. The link goes
// in as raw JSON: the default gives an unquoted null, and a caller with a string must bring its
// own quotes.
std::string entry_json(const std::string& id, bool read, const std::string& link = "null") {
  return R"({"id":")" + id + R"(","kind":"info","title":"T )" + id + R"(","body":"B","created_at":)"
         R"("2025-06-02T10:00:00Z","read":)" + (read ? "true" : "false") + R"(,"deep_link":)" + link + "}";
}

class NotificationRoutes : public ::testing::Test {
 protected:
  // n1 and n3 start unread and n2 starts read; the unread filter and the ack-all counts below are
  // reckoned from that.
  NotificationRoutes() {
    std::vector<NotificationEntry> entries;
    entries.push_back({"n1", NotificationKind::Info, "T n1", "B", kAt, false, std::nullopt});
    entries.push_back({"n2", NotificationKind::Info, "T n2", "B", kAt, true, "vorn://x"});
    entries.push_back({"n3", NotificationKind::Info, "T n3", "B", kAt, false, std::nullopt});
    server.state.notifications = std::make_shared<NotificationStore>(std::move(entries));
    server.start();
  }
  ApiServer server;
};

TEST_F(NotificationRoutes, ListAllOrUnread) {
  const std::string all = "[" + entry_json("n1", false) + "," + entry_json("n2", true, "\"vorn://x\"") + "," +
                          entry_json("n3", false) + "]";
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications"}).body, all);
  // unread=false turns the filter off rather than asking for read entries, so n1 and n3 are still
  // listed. An unknown parameter such as other=1 is ignored.
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications?unread=false"}).body, all);
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications?unread=true&other=1"}).body,
            "[" + entry_json("n1", false) + "," + entry_json("n3", false) + "]");

  // The value must be exactly true or false in lower case, and given once: a repeat is refused
  // even when both copies agree.
  for (const std::string query : {"unread=maybe", "unread=TRUE", "unread=1", "unread=", "unread=true&unread=true"}) {
    SCOPED_TRACE(query);
    const Reply refused = call(server.port(), {verb::get, "/api/notifications?" + query});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.content_type, "text/plain; charset=utf-8");
    EXPECT_TRUE(refused.body.starts_with("Failed to deserialize query string: ")) << refused.body;
  }
}

TEST_F(NotificationRoutes, AcknowledgeOneAndAll) {
  for (int i = 0; i < 2; ++i) {
    const Reply acked = call(server.port(), {verb::post, "/api/notifications/n1/ack"});
    EXPECT_EQ(acked.status, 200u);
    EXPECT_EQ(acked.body, entry_json("n1", true));
  }
  // Ids are matched exactly, including case and trailing space. The path is percent-decoded first,
  // so n1%20 is looked up, and quoted in the message, as "n1 ".
  for (const std::string id : {"N1", "n4", "n1%20"}) {
    const Reply missing = call(server.port(), {verb::post, "/api/notifications/" + id + "/ack"});
    EXPECT_EQ(missing.status, 404u);
    const std::string decoded = id == "n1%20" ? "n1 " : id;
    EXPECT_EQ(missing.body, R"({"code":"tool_not_found","message":"no notification with id=)" + decoded + R"("})");
  }
  // %FF decodes to a byte that cannot occur in UTF-8, so the URL itself is refused instead of an
  // id being reported missing.
  EXPECT_EQ(call(server.port(), {verb::post, "/api/notifications/%FF/ack"}).body.substr(0, 13), "Invalid URL: ");

  // The answer counts entries that changed: n1 was acknowledged above and n2 began read, which
  // leaves n3. The second call finds none left.
  EXPECT_EQ(call(server.port(), {verb::post, "/api/notifications/ack-all"}).body, R"({"acknowledged":1})");
  EXPECT_EQ(call(server.port(), {verb::post, "/api/notifications/ack-all"}).body, R"({"acknowledged":0})");
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications?unread=true"}).body, "[]");
}

TEST(NotificationRoutesEmpty, FreshStoreListsNothingAndAcknowledgesNothing) {
  ApiServer server;
  server.start();
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications"}).body, "[]");
  EXPECT_EQ(call(server.port(), {verb::post, "/api/notifications/ack-all"}).body, R"({"acknowledged":0})");
}

std::vector<std::string> kept_ids(const NotificationStore& store) {
  std::vector<std::string> ids;
  for (const NotificationEntry& n : store.list(false)) ids.push_back(n.id);
  return ids;
}

// A wired tool's file found edited is told once per edit, wherever the
// status is read, with the tool's name and the drift dialog's link; the
// same edit found after a restart is not told again.
TEST(DriftNotifications, OncePerEditOfTheFileAlsoAfterARestart) {
  testkit::TempDir folder;
  ScriptedTools tools = scripted_tools({"codex", "claude-code"}, folder.path());
  // Applied to the manifests of both servers, so that the second starts from the same tool states
  // as the first. codex stays routed and must add no entry.
  auto drifted = [&](manifest::Manifest& m) {
    script_status(tools["codex"], m, ipc::ToolStatus::Routed);
    script_status(tools["claude-code"], m, ipc::ToolStatus::Drifted);
    m.tools["claude-code"].config_path = tools["claude-code"].file();
  };
  std::vector<NotificationEntry> kept;
  {
    ApiServer server;
    server.state.connectors = tools.registry;
    drifted(server.store().manifest);
    server.start();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call(server.port(), {verb::get, "/api/menu"}).status, 200u);
    ASSERT_EQ(call(server.port(), {verb::get, "/api/tools"}).status, 200u);
    const auto first = server.state.notifications->list(false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, NotificationKind::DriftDetected);
    EXPECT_TRUE(first[0].id.starts_with("drift_detected:claude-code:")) << first[0].id;
    EXPECT_EQ(first[0].title, "Scripted settings changed outside Vorn");
    EXPECT_EQ(testkit::developer_words(first[0].title + "\n" + first[0].body), std::vector<std::string>{});
    EXPECT_EQ(first[0].deep_link, "vorn://drift/claude-code");
    EXPECT_NE(first[0].body.find(core::display_path(tools["claude-code"].file())), std::string::npos);

    // New contents count as a new edit although the tool was already drifted, so a second entry
    // appears; the repeated menu read adds no third.
    testkit::write_file(tools["claude-code"].file(), "route=http://example.test/v1\n");
    ASSERT_EQ(call(server.port(), {verb::get, "/api/menu"}).status, 200u);
    ASSERT_EQ(call(server.port(), {verb::get, "/api/menu"}).status, 200u);
    kept = server.state.notifications->list(false);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].id, kept[1].id);
  }
  ApiServer again;
  again.state.connectors = tools.registry;
  again.state.notifications = std::make_shared<NotificationStore>(kept);
  drifted(again.store().manifest);
  // The same bytes are written again before the start. With the kept entries loaded, neither this
  // rewrite nor the restart passes for a new edit, and the count stays at two.
  testkit::write_file(tools["claude-code"].file(), "route=http://example.test/v1\n");
  again.start();
  ASSERT_EQ(call(again.port(), {verb::get, "/api/menu"}).status, 200u);
  EXPECT_EQ(again.state.notifications->list(false).size(), 2u);
}

TEST(UpdateNotifications, OncePerVersion) {
  ApiServer server;
  // created_at is compared as text below, so the time must stand still.
  server.state.clock = std::make_shared<testkit::FakeClock>(kAt);
  server.start();
  const auto post = [&](const std::string& body) {
    return call(server.port(), {verb::post, "/api/notifications/update-available", kIpcToken, {kJson}, body});
  };
  const std::string kept =
      R"({"id":"update_available:1.4.0","kind":"update_available","title":"Vorn Router 1.4.0 is available",)"
      R"("body":"A new version of Vorn Router is ready to install. It is verified before it replaces this one.",)"
      R"("created_at":"2025-06-02T10:00:00Z","read":false,"deep_link":"vorn://update/1.4.0"})";
  EXPECT_EQ(post(R"({"version":"1.4.0"})").body, kept);
  EXPECT_EQ(post(R"({"version":"1.4.0"})").body, kept);
  EXPECT_EQ(post(R"({"version":"1.5.0-beta.1"})").status, 200u);
  EXPECT_EQ(kept_ids(*server.state.notifications),
            (std::vector<std::string>{"update_available:1.4.0", "update_available:1.5.0-beta.1"}));
  // The version becomes part of the id and of the deep link. An empty one or one with slashes is
  // refused, as are a number and a missing member.
  for (const std::string bad : {R"({"version":""})", R"({"version":"1.4/../x"})", R"({"version":1})", "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(post(bad).status, 400u);
  }
  // The refusal quotes a short excerpt of what it refuses.
  const std::string long_version(1024 * 1024, '9');
  // Of the 1048576 nines the message quotes the first 80 and an ellipsis, so the reply stays short
  // however long the input is.
  const Reply refused = post(R"({"version":")" + long_version + R"("})");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body,
            ipc::to_json(ipc::IpcError::bad_request("not a version: " + std::string(80, '9') + "\u2026")));
  EXPECT_EQ(server.state.notifications->list(false).size(), 2u);
}

// The menu says where the day stands against the cap, and nothing without
// one.
TEST(CapInTheMenu, SpendAgainstTheCapAndTheReset) {
  // In POSIX notation JST-9 is nine hours ahead of UTC. The clock's 03:00 UTC is noon on 15 June
  // there, and the spend at 01:00 UTC is 10:00 the same day. The next local midnight is 15:00 UTC,
  // the resets_at expected below.
  testkit::ScopedTimeZone zone{"JST-9"};
  ApiServer server;
  server.state.clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2025, 6, 15, 3));
  server.state.connectors = scripted_tools({}, "/nowhere").registry;
  ActivityRecord spent;
  spent.id = "E1";
  spent.tier_used = "vorn-fast";
  spent.cost_usd = 0.85;
  spent.ts = testkit::utc_at(2025, 6, 15, 1);
  spent.status_code = 200;
  server.state.activity->record(spent);
  server.start();
  const auto menu = [&] { return nlohmann::json::parse(call(server.port(), {verb::get, "/api/menu"}).body); };
  EXPECT_EQ(menu()["daily_cap"], nullptr);
  manifest::Settings settings;
  settings.cost_cap_daily_usd = 1.0;
  server.state.settings->publish(settings);
  const std::string body = call(server.port(), {verb::get, "/api/menu"}).body;
  EXPECT_NE(body.find(R"("daily_cap":{"cap_usd":1.0,"spent_usd":0.85,"resets_at":"2025-06-15T15:00:00Z","reached":false})"),
            std::string::npos)
      << body;
  // Lowering the cap below the 0.85 already spent flips reached without any new spending.
  settings.cost_cap_daily_usd = 0.8;
  server.state.settings->publish(settings);
  EXPECT_EQ(menu()["daily_cap"]["reached"], true);
}

}  // namespace
}  // namespace vorn::daemon::api
