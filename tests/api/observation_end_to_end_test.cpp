#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/api/api_router.hpp"
#include "daemon/data_plane_router.hpp"
#include "daemon/http_server.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using http::verb;
using nlohmann::json;
using testkit::FakeReply;
using testkit::FakeUpstream;

// The daemon's whole router (data plane and control API) in front of a fake
// upstream, on a free loopback port.
class Daemon {
 public:
  Daemon() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    state_ = DaemonState::create(ProxyConfig{upstream.base_url(), "vk-end-to-end-key-0000", 0},
                                 std::make_unique<testkit::FakeManifestStore>(home_.vorn() / "backups"),
                                 LogRing::create(), kIpcToken);
    state_.connectors = std::make_shared<const connectors::Registry>(connectors::Registry::build());
    auto client = UpstreamClient::create();
    EXPECT_TRUE(client);
    auto server = HttpServer::bind(io_, 0);
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    server_->start(build_router(DataPlaneState::create(*client, state_), build_api_router));
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~Daemon() {
    server_->stop();
    std::promise<void> closed;
    auto done = closed.get_future();
    asio::co_spawn(
        io_,
        [this, &closed]() -> asio::awaitable<void> {
          co_await server_->wait_closed();
          closed.set_value();
        },
        asio::detached);
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  std::uint16_t port() const { return server_->local_port(); }
  const DaemonState& state() const { return state_; }

  json api(const std::string& target) {
    const Reply reply = call(port(), {verb::get, target});
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body);
  }

  FakeUpstream upstream;

 private:
  testkit::ScratchHome home_;
  std::vector<std::unique_ptr<testkit::ScopedEnv>> env_;
  DaemonState state_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<HttpServer> server_;
  std::vector<std::thread> threads_;
};

FakeReply routed(const std::string& tier, const std::string& cost, const std::string& model, int tokens_out) {
  return FakeReply::json(200, R"({"model":")" + model + R"(","usage":{"prompt_tokens":11,"completion_tokens":)" +
                                  std::to_string(tokens_out) + "}}")
      .header("x-vorn-tier-used", tier)
      .header("x-vorn-cost-usd", cost)
      .header("x-vorn-model-used", "header-" + model);
}

TEST(ObservationEndToEnd, DataPlaneRequestsShowUpInActivitySpendAndMenu) {
  Daemon daemon;
  std::vector<FakeReply> replies = {routed("vorn-fast", "0.002", "claude-haiku-4-5", 1000),
                                    routed("vorn-reasoning", "0.25", "claude-opus-4-7", 2000)};
  std::size_t next = 0;
  daemon.upstream.set_handler([&](const testkit::FakeRequest&) { return replies.at(next++); });

  for (int i = 0; i < 2; ++i) {
    const Reply forwarded = call(daemon.port(), {verb::post, "/v1/chat/completions", std::nullopt,
                                                 {{"content-type", "application/json"}}, R"({"model":"vorn-auto"})"});
    ASSERT_EQ(forwarded.status, 200u) << forwarded.body;
  }
  // An entry is recorded when its answer's stream has ended.
  for (int i = 0; i < 500 && daemon.state().activity->recent(10).size() < 2; ++i) std::this_thread::sleep_for(10ms);

  const json activity = daemon.api("/api/activity");
  ASSERT_EQ(activity.size(), 2u) << activity;
  const json& fast = activity[0];
  EXPECT_EQ(fast["summary"]["tier_used"], "vorn-fast");
  EXPECT_EQ(fast["summary"]["cost_usd"], 0.002);
  EXPECT_EQ(fast["summary"]["model_used"], "claude-haiku-4-5");
  EXPECT_EQ(fast["summary"]["tool_id"], nullptr);
  EXPECT_EQ(fast["tokens_in"], 11);
  EXPECT_EQ(fast["tokens_out"], 1000);
  EXPECT_EQ(fast["status_code"], 200);
  EXPECT_EQ(activity[1]["summary"]["tier_used"], "vorn-reasoning");

  const std::string newest_id = activity[1]["summary"]["id"];
  const json detail = daemon.api("/api/activity/" + newest_id);
  EXPECT_EQ(detail["rationale"], "Routed via vorn-reasoning bandit.");
  EXPECT_EQ(detail["cost_vs_flagship_usd"], 0.0);  // 0.09 on the flagship, 0.25 here
  EXPECT_NEAR(daemon.api("/api/activity/" + fast["summary"]["id"].get<std::string>())["cost_vs_flagship_usd"].get<double>(),
              0.043, 1e-12);

  const json spend = daemon.api("/api/spend");
  EXPECT_NEAR(spend["today_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_NEAR(spend["month_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_EQ(spend["today_count"], 2);
  EXPECT_NEAR(spend["savings_today_usd"].get<double>(), 0.043, 1e-12);  // 0.045 - 0.002, and none for the opus call
  ASSERT_EQ(spend["by_tier_today"].size(), 2u);
  EXPECT_EQ(spend["by_tier_today"][0]["tier"], "vorn-reasoning");
  EXPECT_NEAR(spend["by_tier_today"][0]["fraction"].get<double>(), 0.25 / 0.252, 1e-12);

  const json menu = daemon.api("/api/menu");
  EXPECT_EQ(menu["last_route"], activity[1]["summary"]);
  EXPECT_NEAR(menu["spend_today_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_NEAR(menu["savings_today_usd"].get<double>(), 0.043, 1e-12);
  EXPECT_EQ(menu["status"]["api_key_configured"], true);

  const json metrics = daemon.api("/api/metrics");
  EXPECT_EQ(metrics["requests_total"], 2);
}

}  // namespace
}  // namespace vorn::daemon::api
