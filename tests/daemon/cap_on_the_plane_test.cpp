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
  // Each refusal is an entry too, with what the tool was told.
  ASSERT_TRUE(plane.settles_with(6));
  const ActivityRecord refused = plane.activity().back();
  EXPECT_EQ(refused.status_code, 402u);
  EXPECT_EQ(refused.tool_id, "aider");
  EXPECT_EQ(refused.error_message, refusal_text("$1.20", "$1.00"));
  EXPECT_EQ(refused.cost_usd, 0.0);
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
  ASSERT_TRUE(plane.settles_with(3));  // the refusal's entry between the answers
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

// A body held open hides nothing: an answer's cost counts from its head, so
// of 100 parallel streams only the requests already sent upstream when the
// cap is crossed pass it (each held one of the concurrent slots), and the
// day's spend is what the served ones cost, counted once, while they stream
// and after. Each refusal is in the activity list, costing nothing.
TEST_P(CapOnThePlane, ParallelStreamsHeldOpenStopAtTheCap) {
  DataPlane plane(on_this_path());
  plane.state().settings->publish(capped(1.0));
  FakeReply stream = FakeReply::sse({R"({"usage":{"prompt_tokens":1}})"}, 0ms).header("x-vorn-cost-usd", "0.10");
  stream.body.front().hold = true;
  stream.body.push_back({0ms, "data: [DONE]\n\n", {}});
  plane.upstream().reply_always(stream);
  constexpr std::size_t kStreams = 100;
  std::vector<std::unique_ptr<ToolClient>> tools;
  for (std::size_t i = 0; i < kStreams; ++i) {
    tools.push_back(std::make_unique<ToolClient>(plane.port()));
    tools.back()->send(make_request(http::verb::post, i % 2 ? "/t/codex/v1/chat/completions" : "/t/pi/v1/messages",
                                    R"({"model":"m"})"));
  }
  std::vector<ToolClient*> served;
  for (auto& tool : tools) {
    const unsigned status = tool->read_head().get().result_int();
    if (status == 200u) {
      served.push_back(tool.get());
    } else {
      EXPECT_EQ(status, 402u);
    }
  }
  // The tenth head reaches the $1 cap; at that moment the other requests
  // sent upstream held at most the other 31 slots.
  EXPECT_GE(served.size(), 10u);
  EXPECT_LE(served.size(), 10u + ProxyError::kConcurrencyLimit - 1);
  const auto spent = [&] { return plane.state().daily_cap->standing(core::utc_now())->spent_usd; };
  EXPECT_NEAR(spent(), 0.1 * static_cast<double>(served.size()), 1e-9);

  ASSERT_TRUE(plane.upstream().wait_until([&](const FakeUpstream& u) { return u.held() == served.size(); }));
  plane.upstream().release_held();
  for (ToolClient* tool : served) {
    beast::error_code ec;
    while (tool->read_some(ec)) {
    }
    EXPECT_FALSE(ec) << ec.message();
  }
  ASSERT_TRUE(plane.settles_with(kStreams));
  EXPECT_NEAR(spent(), 0.1 * static_cast<double>(served.size()), 1e-9);
  std::size_t refusals = 0;
  for (const ActivityRecord& entry : plane.activity()) {
    if (entry.status_code != 402) continue;
    ++refusals;
    EXPECT_EQ(entry.cost_usd, 0.0);
    EXPECT_TRUE(entry.tool_id == "codex" || entry.tool_id == "pi");
    EXPECT_TRUE(entry.error_message && entry.error_message->starts_with("Daily cost cap reached: $"));
  }
  EXPECT_EQ(refusals, kStreams - served.size());
  EXPECT_EQ(plane.upstream().request_count(), served.size());
}

INSTANTIATE_TEST_SUITE_P(BothClientPaths, CapOnThePlane, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Direct") : std::string("Libcurl"); });

}  // namespace
}  // namespace vorn::daemon::proxy_test
