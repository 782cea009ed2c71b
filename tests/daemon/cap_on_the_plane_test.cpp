// The daily cap on the data plane, on both client paths: the answer that
// reaches it is served, every model request after it is refused at once in
// the API's own shape and never reaches the upstream, requests already
// running finish, and a raised or cleared cap lets the next one through.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "daemon/proxy/cap_refusal.hpp"
#include "tests/daemon/proxy_fixture.hpp"

namespace vorn::daemon::proxy_test {
namespace {

constexpr const char* kAnswer = R"({"model":"m-1","usage":{"prompt_tokens":7,"completion_tokens":3}})";

FakeReply costing(const char* usd) { return FakeReply::json(200, kAnswer).header("x-vorn-cost-usd", usd); }

manifest::Settings capped(std::optional<double> usd) {
  manifest::Settings settings;
  settings.cost_cap_daily_usd = usd;
  return settings;
}

// The refusal's words: the day's spend, the cap, and the next local
// midnight.
std::string refusal_text(const char* spent, const char* cap) {
  const core::LocalDay today = core::local_day_of(core::utc_now());
  return fmt::format(
      "Daily cost cap reached: {} spent today against the {} cap. New requests are refused until it resets at {}, "
      "or until the cap is raised or cleared in Vorn's settings.",
      spent, cap, core::format_local_time(core::start_of_local_day(today + std::chrono::days{1})));
}

class CapOnThePlane : public ::testing::TestWithParam<bool> {
 protected:
  PlaneOptions on_this_path() const {
    PlaneOptions options;
    options.client.direct_path = GetParam();
    return options;
  }
};

Answer post(DataPlane& plane, const std::string& target) {
  ToolClient tool(plane.port());
  return tool.exchange(make_request(http::verb::post, target, R"({"model":"vorn-auto","max_tokens":5})"));
}

TEST_P(CapOnThePlane, TheAnswerThatReachesTheCapIsServedAndTheNextAreRefusedInTheirApisShape) {
  DataPlane plane(on_this_path());
  plane.state().settings->publish(capped(1.0));
  plane.upstream().reply_always(costing("0.6"));
  EXPECT_EQ(post(plane, "/t/codex/v1/chat/completions").result_int(), 200u);
  EXPECT_EQ(post(plane, "/t/claude-code/v1/messages").result_int(), 200u);
  ASSERT_TRUE(plane.settles_with(2));
  ASSERT_EQ(plane.upstream().request_count(), 2u);

  const Answer openai = post(plane, "/t/codex/v1/chat/completions");
  EXPECT_EQ(openai.result_int(), 402u);
  EXPECT_EQ(openai[http::field::content_type], "application/json");
  EXPECT_EQ(openai["x-should-retry"], "false");
  const auto openai_body = nlohmann::json::parse(openai.body());
  EXPECT_EQ(openai_body, (nlohmann::json{{"error",
                                          {{"message", refusal_text("$1.20", "$1.00")},
                                           {"type", "insufficient_quota"},
                                           {"param", nullptr},
                                           {"code", "daily_cost_cap_reached"}}}}));

  const Answer anthropic = post(plane, "/v1/messages");
  EXPECT_EQ(anthropic.result_int(), 402u);
  EXPECT_EQ(anthropic.body(),
            R"({"type":"error","error":{"type":"billing_error","message":")" + refusal_text("$1.20", "$1.00") + R"("}})");

  for (const char* target : {"/v1/responses", "/t/aider/v1/completions"}) {
    EXPECT_EQ(post(plane, target).result_int(), 402u) << target;
  }
  // What is not a model request goes on: it costs nothing.
  ToolClient lister(plane.port());
  EXPECT_EQ(lister.exchange(make_request(http::verb::get, "/v1/models")).result_int(), 200u);
  EXPECT_EQ(plane.upstream().request_count(), 3u);
  EXPECT_EQ(plane.activity().size(), 2u);
  EXPECT_GE(plane.counters().requests_err.load(), 4u);

  // The day's notifications: 60 % after the first answer, 120 % after the
  // second, which passed 80 and 100 % together and tells the higher.
  std::vector<std::string> kinds;
  for (const auto& n : plane.state().notifications->list(false)) kinds.push_back(n.id.substr(n.id.rfind(':') + 1));
  EXPECT_EQ(kinds, (std::vector<std::string>{"50", "100"}));
}

TEST_P(CapOnThePlane, RaisingOrClearingTheCapLetsTheNextRequestThrough) {
  DataPlane plane(on_this_path());
  plane.state().settings->publish(capped(0.5));
  plane.upstream().reply_always(costing("0.6"));
  EXPECT_EQ(post(plane, "/t/codex/v1/chat/completions").result_int(), 200u);
  ASSERT_TRUE(plane.settles_with(1));
  EXPECT_EQ(post(plane, "/t/codex/v1/chat/completions").result_int(), 402u);
  plane.state().settings->publish(capped(5.0));
  EXPECT_EQ(post(plane, "/t/codex/v1/chat/completions").result_int(), 200u);
  ASSERT_TRUE(plane.settles_with(2));
  plane.state().settings->publish(capped(1.0));
  EXPECT_EQ(post(plane, "/v1/messages").result_int(), 402u);
  plane.state().settings->publish(capped(std::nullopt));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(plane, "/v1/messages").result_int(), 200u);
  EXPECT_EQ(plane.upstream().request_count(), 5u);
}

// Requests the upstream already has finish and count; the cap is passed
// by what they cost, and the next request is refused.
TEST_P(CapOnThePlane, RequestsInFlightWhenTheCapIsReachedFinish) {
  DataPlane plane(on_this_path());
  plane.state().settings->publish(capped(1.0));
  FakeReply held = costing("0.6");
  held.hold_head = true;
  plane.upstream().reply_always(held);
  std::vector<std::unique_ptr<ToolClient>> tools;
  for (int i = 0; i < 3; ++i) {
    tools.push_back(std::make_unique<ToolClient>(plane.port()));
    tools.back()->send(make_request(http::verb::post, "/t/codex/v1/chat/completions", R"({"model":"m"})"));
  }
  ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 3; }));
  plane.upstream().release_held();
  for (auto& tool : tools) EXPECT_EQ(tool->read().result_int(), 200u);
  ASSERT_TRUE(plane.settles_with(3));
  EXPECT_DOUBLE_EQ(plane.state().daily_cap->standing(core::utc_now())->spent_usd, 1.8);
  EXPECT_EQ(post(plane, "/t/codex/v1/chat/completions").result_int(), 402u);
  EXPECT_EQ(plane.upstream().request_count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(BothClientPaths, CapOnThePlane, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Direct") : std::string("Libcurl"); });

}  // namespace
}  // namespace vorn::daemon::proxy_test
