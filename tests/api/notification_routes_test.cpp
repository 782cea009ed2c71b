#include <future>

#include <gtest/gtest.h>

#include "tests/api/api_fixture.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono;
using namespace std::chrono_literals;
using http::verb;

const core::UtcTime kAt = sys_days{2025y / June / 2} + 10h;

std::string entry_json(const std::string& id, bool read, const std::string& link = "null") {
  return R"({"id":")" + id + R"(","kind":"info","title":"T )" + id + R"(","body":"B","created_at":)"
         R"("2025-06-02T10:00:00Z","read":)" + (read ? "true" : "false") + R"(,"deep_link":)" + link + "}";
}

class NotificationRoutes : public ::testing::Test {
 protected:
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
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications?unread=false"}).body, all);
  EXPECT_EQ(call(server.port(), {verb::get, "/api/notifications?unread=true&other=1"}).body,
            "[" + entry_json("n1", false) + "," + entry_json("n3", false) + "]");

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
  for (const std::string id : {"N1", "n4", "n1%20"}) {
    const Reply missing = call(server.port(), {verb::post, "/api/notifications/" + id + "/ack"});
    EXPECT_EQ(missing.status, 404u);
    const std::string decoded = id == "n1%20" ? "n1 " : id;
    EXPECT_EQ(missing.body, R"({"code":"tool_not_found","message":"no notification with id=)" + decoded + R"("})");
  }
  EXPECT_EQ(call(server.port(), {verb::post, "/api/notifications/%FF/ack"}).body.substr(0, 13), "Invalid URL: ");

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

}  // namespace
}  // namespace vorn::daemon::api
