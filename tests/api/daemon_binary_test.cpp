/*
 * Runs the daemon as a real process and talks to it over HTTP, checking statuses, bodies and what
 * it prints. One table of requests is used twice: first with the real token, in an order where
 * later rows rely on earlier ones, then with another token that has to be refused. The output is
 * searched last, once both passes have given the daemon its chance to log something.
 */
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;
namespace fs = std::filesystem;

// VORN_API_KEY is unset before the daemon starts, so the first key row can expect that none is
// configured.
class DaemonBinaryTest : public ::testing::Test {
 protected:
  testkit::ScratchHome home;
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_port{"VORN_DAEMON_PORT", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
};

TEST_F(DaemonBinaryTest, EveryRouteOfTheFoundationAnswersOverTheWire) {
  const std::uint16_t port = testkit::free_port();
  testkit::DaemonProcess daemon(home.home(), "daemon",
                                {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
  // Nothing below makes sense without a running daemon, so this stops the test, and the token file
  // is read only afterwards.
  ASSERT_TRUE(daemon_answers(port)) << daemon.err();
  const std::string token = testkit::read_file(home.vorn() / "socket-token");
  // Leaving out with_token means the real token, not none; a request without a token has to be
  // built by hand, as further down.
  const auto send = [&](verb method, const std::string& target, std::string body = {},
                        std::optional<std::string> with_token = std::nullopt) {
    Call c{method, target, with_token ? with_token : std::optional(token)};
    if (!body.empty()) c.headers = {{"Content-Type", "application/json"}};
    c.body = std::move(body);
    return call(port, c);
  };
  const std::string key = "vk-end-to-end-test-key-0042";

  struct Row {
    verb method;
    std::string target;
    std::string body;
    unsigned status;
    std::string answer;  // exact, or a prefix when it ends in "*"
  };
  const std::string version = std::string(core::build::kVersion);
  // The order matters. The key is absent, then set, then survives a refused "short" one with its
  // tail still 0042, and is deleted in the last row. The metrics row expects zeros although two
  // API requests came before it, so those are not counted there.
  const Row rows[] = {
      {verb::get, "/api/version", "", 200, R"({"ipc_version":"1.0","daemon_version":")" + version + R"("})"},
      {verb::get, "/api/status", "", 200,
       R"({"ipc_version":"1.0","daemon_version":")" + version + R"(","uptime_secs":*)"},
      {verb::get, "/api/metrics", "", 200,
       R"({"requests_total":0,"requests_ok":0,"requests_err":0,"bytes_in":0,"bytes_out":0,"in_flight":0})"},
      {verb::get, "/api/key", "", 200, R"({"configured":false,"key_tail":null})"},
      {verb::post, "/api/key", R"({"api_key":")" + key + R"("})", 200, R"({"configured":true,"key_tail":"0042"})"},
      {verb::post, "/api/key", R"({"api_key":"short"})", 400,
       R"({"code":"invalid_api_key","message":"api key must start with 'vk-' and be at least 20 characters"})"},
      {verb::get, "/api/key", "", 200, R"({"configured":true,"key_tail":"0042"})"},
      {verb::post, "/api/proxy/stop", "", 200, "\"stopped\""},
      {verb::get, "/api/status", "", 200, "*"},
      {verb::post, "/api/proxy/start", "", 200, "\"running\""},
      {verb::get, "/api/notifications", "", 200, "[]"},
      {verb::get, "/api/notifications?unread=true", "", 200, "[]"},
      {verb::get, "/api/notifications?unread=yes", "", 400, "Failed to deserialize query string: *"},
      {verb::post, "/api/notifications/n-1/ack", "", 404,
       R"({"code":"tool_not_found","message":"no notification with id=n-1"})"},
      {verb::post, "/api/notifications/ack-all", "", 200, R"({"acknowledged":0})"},
      {verb::get, "/api/tiers", "", 200, R"([{"id":"vorn-auto","label":"Pathfinder",*)"},
      {verb::post, "/api/tools/codex/disconnect", "", 200, R"({"tool":"codex","restored_from_backup":false})"},
      {verb::post, "/api/tools/Codex/disconnect", "", 404,
       R"({"code":"tool_not_found","message":"no such tool: Codex"})"},
      {verb::delete_, "/api/key", "", 200, R"({"configured":false,"key_tail":null})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const Reply reply = send(row.method, row.target, row.body);
    EXPECT_EQ(reply.status, row.status);
    // A row ending in "*" is compared without the star. A lone "*" leaves an empty prefix that
    // fits any body, so only the status counts, as for the second status row.
    if (row.answer.ends_with('*')) {
      EXPECT_TRUE(reply.body.starts_with(row.answer.substr(0, row.answer.size() - 1))) << reply.body;
    } else {
      EXPECT_EQ(reply.body, row.answer);
    }
  }
  // The file has to exist even though the table connects no tool and only disconnects codex.
  EXPECT_TRUE(fs::exists(home.vorn() / "manifest.json"));

  // Without the token only the version answers.
  for (const Row& row : rows) {
    if (row.target == "/api/version") continue;
    SCOPED_TRACE(row.target);
    // Method, query and body stay as they were, so the row with unread=yes now gets 401 instead of
    // 400: the token is checked before the query is parsed.
    EXPECT_EQ(send(row.method, row.target, row.body, std::string(64, '0')).status, 401u);
  }
  EXPECT_EQ(call(port, {verb::get, "/api/status", std::nullopt}).status, 401u);

  // The key never reached the daemon's output; its log names the events.
  const std::string out = daemon.out() + daemon.err();
  // Looking for the first 12 characters also finds a key that was printed cut short.
  EXPECT_EQ(out.find(key.substr(0, 12)), std::string::npos);
  // These messages also show that output was captured at all, without which the search for the key
  // would pass on an empty string.
  EXPECT_NE(out.find("api key updated via /api/key"), std::string::npos) << out;
  EXPECT_NE(out.find("tool unwired via /api/tools/codex/disconnect tool=codex restored=false"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace vorn::daemon::api
