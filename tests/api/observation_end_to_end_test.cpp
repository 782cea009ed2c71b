/*
 * Sends two chat requests through the daemon to a fake upstream and follows them into the
 * activity, spend, menu and metrics routes. The upstream's headers supply tier and cost, its
 * bodies the model and token counts. The figures are read after both entries have been recorded,
 * since a forwarded answer can reach the client before its entry exists.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;
using nlohmann::json;
using testkit::FakeReply;
using testkit::FakeUpstream;

// The model is named differently in the body and in the header, so a check on model_used shows
// which one is taken: the plain name from the body wins over "header-" plus that name.
FakeReply routed(const std::string& tier, const std::string& cost, const std::string& model, int tokens_out) {
  return FakeReply::json(200, R"({"model":")" + model + R"(","usage":{"prompt_tokens":11,"completion_tokens":)" +
                                  std::to_string(tokens_out) + "}}")
      .header("x-vorn-tier-used", tier)
      .header("x-vorn-cost-usd", cost)
      .header("x-vorn-model-used", "header-" + model);
}

TEST(ObservationEndToEnd, DataPlaneRequestsShowUpInActivitySpendAndMenu) {
  FakeUpstream upstream;
  ApiServer daemon("vk-end-to-end-key-0000", upstream.base_url());
  daemon.start();
  const auto api = [&](const std::string& target) {
    const Reply reply = call(daemon.port(), {verb::get, target});
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body);
  };
  std::vector<FakeReply> replies = {routed("vorn-fast", "0.002", "claude-haiku-4-5", 1000),
                                    routed("vorn-reasoning", "0.25", "claude-opus-4-7", 2000)};
  std::size_t next = 0;
  // Answers are handed out in order, the cheap one first; at() throws on a third request instead
  // of reading past the end.
  upstream.set_handler([&](const testkit::FakeRequest&) { return replies.at(next++); });

  for (int i = 0; i < 2; ++i) {
    const Reply forwarded = call(daemon.port(), {verb::post, "/v1/chat/completions", std::nullopt,
                                                 {{"content-type", "application/json"}}, R"({"model":"vorn-auto"})"});
    ASSERT_EQ(forwarded.status, 200u) << forwarded.body;
  }
  // An entry is recorded when its answer's stream has ended.
  ASSERT_TRUE(testkit::eventually([&] { return daemon.state.activity->recent(10).size() == 2; }));

  const json activity = api("/api/activity");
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
  const json detail = api("/api/activity/" + newest_id);
  EXPECT_EQ(detail["rationale"], "Routed via vorn-reasoning bandit.");
  // A call dearer than the flagship counts as no saving: 0.09 - 0.25 would be -0.16, and 0.0 is
  // reported.
  EXPECT_EQ(detail["cost_vs_flagship_usd"], 0.0);  // 0.09 on the flagship, 0.25 here
  EXPECT_NEAR(api("/api/activity/" + fast["summary"]["id"].get<std::string>())["cost_vs_flagship_usd"].get<double>(),
              0.043, 1e-12);

  const json spend = api("/api/spend");
  EXPECT_NEAR(spend["today_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_NEAR(spend["month_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_EQ(spend["today_count"], 2);
  EXPECT_NEAR(spend["savings_today_usd"].get<double>(), 0.043, 1e-12);  // 0.045 - 0.002, and none for the opus call
  ASSERT_EQ(spend["by_tier_today"].size(), 2u);
  // The tier with the larger spend comes first although it was used second. The fraction is a
  // share of money, about 0.992, not of requests, which would be 0.5.
  EXPECT_EQ(spend["by_tier_today"][0]["tier"], "vorn-reasoning");
  EXPECT_NEAR(spend["by_tier_today"][0]["fraction"].get<double>(), 0.25 / 0.252, 1e-12);

  const json menu = api("/api/menu");
  EXPECT_EQ(menu["last_route"], activity[1]["summary"]);
  EXPECT_NEAR(menu["spend_today_usd"].get<double>(), 0.252, 1e-12);
  EXPECT_NEAR(menu["savings_today_usd"].get<double>(), 0.043, 1e-12);
  EXPECT_EQ(menu["status"]["api_key_configured"], true);

  const json metrics = api("/api/metrics");
  // Just the two forwarded chats are counted; the /api reads made above are not.
  EXPECT_EQ(metrics["requests_total"], 2);
}

}  // namespace
}  // namespace vorn::daemon::api
