/*
 * Sends real HTTP requests to the control API and compares status codes and, mostly, whole JSON
 * bodies, so field order and wording are part of what is held fixed. Each test starts its own
 * ApiServer and so begins with a running proxy and zero counters. The first tests settle the order
 * of decisions: an unrouted path gets 404 with or without a token, and a guarded route checks the
 * token before it reads its input. The later ones change the state, over HTTP or directly, and
 * read it back through the routes.
 */
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/json_reader.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/fake_clock.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;

constexpr char kUnauthorized[] =
    R"({"code":"unauthorized","message":"missing or invalid IPC bearer token; read ~/.vorn/socket-token"})";

TEST(ApiRouter, VersionIsOpenEverythingElseNeedsTheToken) {
  ApiServer server;
  server.start();
  // The open route must answer alike without a token and with the right one.
  for (const std::optional<std::string>& token : {std::optional<std::string>{}, std::optional(kIpcToken)}) {
    const Reply version = call(server.port(), {verb::get, "/api/version", token});
    EXPECT_EQ(version.status, 200u);
    EXPECT_EQ(version.body,
              R"({"ipc_version":"1.0","daemon_version":")" + std::string(core::build::kVersion) + R"("})");
  }

  struct Row {
    verb method;
    std::string target;
  };
  // Several rows would change state if let through. The stop row comes after the start row, so a
  // request wrongly accepted there would leave the switch Stopped for the check at the end.
  const Row guarded[] = {
      {verb::get, "/api/status"},
      {verb::get, "/api/metrics"},
      {verb::get, "/api/key"},
      {verb::post, "/api/key"},
      {verb::delete_, "/api/key"},
      {verb::post, "/api/proxy/start"},
      {verb::post, "/api/proxy/stop"},
      {verb::get, "/api/notifications"},
      {verb::post, "/api/notifications/n1/ack"},
      {verb::post, "/api/notifications/ack-all"},
      {verb::get, "/api/tiers"},
      {verb::post, "/api/tools/codex/disconnect"},
  };
  // No token, one of 63 characters, one of 65, and one of 64 that differs only in its last
  // character ('7' becomes '0'). Together they catch a comparison that looks at a prefix or at the
  // length alone.
  const std::optional<std::string> wrong_tokens[] = {std::nullopt, kIpcToken.substr(1), kIpcToken + "0",
                                                     kIpcToken.substr(0, 63) + "0"};
  for (const Row& row : guarded) {
    for (const auto& token : wrong_tokens) {
      SCOPED_TRACE(row.target + " " + token.value_or("<none>"));
      const Reply reply = call(server.port(), {row.method, row.target, token});
      EXPECT_EQ(reply.status, 401u);
      EXPECT_EQ(reply.content_type, "application/json");
      EXPECT_EQ(reply.body, kUnauthorized);
    }
  }
  // Nothing a refused request asked for happened.
  EXPECT_EQ(server.state.proxy_state->get(), ipc::ProxyState::Running);
}

TEST(ApiRouter, RefusedTokenWinsOverAnyUnreadableInput) {
  ApiServer server;
  server.start();
  // Each call carries a second problem besides its token: broken JSON, no content type, a bad or
  // repeated query value, or a path escape that is not valid UTF-8 (%FF, and %C3 without its
  // second byte). A 401 shows that the token was judged before that input.
  const Call calls[] = {
      {verb::post, "/api/key", "wrong", {kJson}, "{not json"},
      {verb::post, "/api/key", std::nullopt, {}, "{}"},
      {verb::get, "/api/notifications?unread=maybe", "wrong"},
      {verb::get, "/api/notifications?unread=1&unread=2", std::nullopt},
      {verb::post, "/api/tools/%FF/disconnect", "wrong"},
      {verb::post, "/api/notifications/%C3/ack", std::nullopt},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.target);
    const Reply reply = call(server.port(), c);
    EXPECT_EQ(reply.status, 401u);
    EXPECT_EQ(reply.body, kUnauthorized);
  }
}

TEST(ApiRouter, HeaderWithNonAsciiByteIsRefusedEvenWithTheRightToken) {
  ApiServer server;
  server.start();
  // The token field is none so that call adds no Authorization of its own and the header given
  // here is the only one. It holds the right token followed by two non-ASCII bytes.
  Call c{verb::get, "/api/status", std::nullopt, {{"Authorization", "Bearer " + kIpcToken + "\xC3\xA9"}}};
  EXPECT_EQ(call(server.port(), c).status, 401u);
  // The counterpart that passes: a lower-case scheme, a tab as separator and trailing spaces are
  // all accepted.
  c.headers = {{"Authorization", "bearer\t" + kIpcToken + "  "}};
  EXPECT_EQ(call(server.port(), c).status, 200u);
}

TEST(ApiRouter, UnroutedPathsReachTheFallbackWithOrWithoutToken) {
  ApiServer server;
  server.start();
  // Near misses of real routes: a trailing slash, an unknown name, an empty path segment and the
  // bare prefix. They answer 404 and not 401 even without a token.
  for (const std::string target : {"/api/status/", "/api/nothing", "/api/tools//disconnect", "/api"}) {
    for (const auto& token : {std::optional<std::string>{}, std::optional(kIpcToken)}) {
      SCOPED_TRACE(target);
      const Reply reply = call(server.port(), {verb::get, target, token});
      EXPECT_EQ(reply.status, 404u);
      EXPECT_EQ(reply.body, R"({"error":{"message":"no such route: )" + target + R"(","type":"vorn_proxy"}})");
    }
  }
}

TEST(ApiRouter, StatusMetricsAndProxySwitch) {
  ApiServer server;
  server.start();
  // listen_port is the 7878 of the config the fixture passes in, not the free port this server is
  // bound to.
  const std::string running_status = R"({"ipc_version":"1.0","daemon_version":")" + std::string(core::build::kVersion) +
                                     R"(","uptime_secs":0,)"
                                     R"("api_key_configured":false,"upstream_base":"https://upstream.test",)"
                                     R"("listen_port":7878,"proxy_state":"running","paused":false})";
  EXPECT_EQ(call(server.port(), {verb::get, "/api/status"}).body, running_status);
  // The status request before this one left requests_total at 0, so control API calls are not
  // counted. An unknown query parameter is ignored.
  EXPECT_EQ(call(server.port(), {verb::get, "/api/metrics?ignored=x"}).body,
            R"({"requests_total":0,"requests_ok":0,"requests_err":0,"bytes_in":0,"bytes_out":0,"in_flight":0})");

  // Stopping twice gives the same answer both times. The body claims to be JSON but is not, which
  // shows that this route does not parse it.
  for (int i = 0; i < 2; ++i) {
    const Reply stopped = call(server.port(), {verb::post, "/api/proxy/stop", kIpcToken, {kJson}, "ignored"});
    EXPECT_EQ(stopped.status, 200u);
    EXPECT_EQ(stopped.content_type, "application/json");
    EXPECT_EQ(stopped.body, "\"stopped\"");
  }
  EXPECT_EQ(server.state.proxy_state->get(), ipc::ProxyState::Stopped);
  // A directory counts as the pause marker as much as a file.
  std::filesystem::create_directories(std::filesystem::path(std::getenv("HOME")) / ".vorn" / "paused.json");
  // The marker was made after the server started, so the pause flag is looked up on request and
  // not kept from start.
  const std::string status = call(server.port(), {verb::get, "/api/status"}).body;
  EXPECT_NE(status.find(R"("proxy_state":"stopped","paused":true})"), std::string::npos) << status;
  EXPECT_EQ(call(server.port(), {verb::post, "/api/proxy/start"}).body, "\"running\"");
  EXPECT_EQ(call(server.port(), {verb::post, "/api/proxy/start"}).body, "\"running\"");
  EXPECT_EQ(server.state.proxy_state->get(), ipc::ProxyState::Running);
}

TEST(ApiRouter, StatusUptimeIsReadOnTheStatesClock) {
  ApiServer server;
  auto clock = std::make_shared<testkit::FakeClock>(core::UtcTime{});
  // The clock and started_at must come from the same source and be set before start. Advancing the
  // fake by 90 seconds then gives an uptime of exactly 90 without any waiting.
  server.state.clock = clock;
  server.state.started_at = clock->steady_now();
  server.start();
  clock->advance(std::chrono::seconds(90));
  const auto status = core::parse_json(call(server.port(), {verb::get, "/api/status"}).body);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["uptime_secs"], 90);
}

TEST(ApiRouter, TiersAnswerTheFourRows) {
  ApiServer server;
  server.start();
  const Reply reply = call(server.port(), {verb::get, "/api/tiers"});
  EXPECT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.body.starts_with(R"([{"id":"vorn-auto","label":"Pathfinder",)")) << reply.body;
  // A second request must give the same bytes, so the order of the rows is stable.
  EXPECT_EQ(reply.body, call(server.port(), {verb::get, "/api/tiers"}).body);
}

}  // namespace
}  // namespace vorn::daemon::api
