// Every operation against the real vorn-daemon in a scratch home.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ipc::IpcErrorCode;
using testkit::FakeReply;

// A connect followed by a disconnect or a reset must bring this text back byte for byte. It opens
// with a comment line, so a rewrite that keeps the settings but drops comments fails the
// comparison.
constexpr char kCodexConfig[] = "# mine\nmodel = \"gpt-5\"\n";
constexpr char kKey[] = "vk-end-to-end-key-0000";

// Member order carries the set-up: the scratch home exists before PATH is pointed into it, and the
// port is chosen before the client's address is built from it. The daemon is declared after the
// upstream and the home, so it is destroyed before both.
class DaemonEndToEnd : public ::testing::Test {
 protected:
  DaemonEndToEnd() {
    // The figures given here come back through the daemon in the tests: the tier header as
    // tier_used "vorn-fast", and completion_tokens 4 as tokens_out 4.
    upstream.set_handler([](const testkit::FakeRequest& request) {
      if (request.target == "/v1/chat/completions") {
        return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":3,"completion_tokens":4}})")
            .header("x-vorn-tier-used", "vorn-fast")
            .header("x-vorn-cost-usd", "0.002")
            .header("x-vorn-model-used", "claude-haiku-4-5");
      }
      if (request.target == "/v1/preview") {
        return FakeReply::json(200, R"({"would_route_to_tier":"vorn-fast","would_route_to_model":"m",)"
                                    R"("classifier_category":null,"classifier_confidence":0.9,)"
                                    R"("estimated_cost_usd":null,"rationale":"r","fallback_used":false})");
      }
      return FakeReply::json(200, "{}");
    });
    start_daemon();
  }

  // ASSERT_TRUE needs a function returning void, which a constructor is not, so the start has its
  // own method. A fatal failure while the fixture is being built keeps GoogleTest from running the
  // test body; a failure in a later call from a test returns from this method alone.
  void start_daemon() {
    // Old and new process use the same port. Without this reset, the assignment below would
    // construct the new daemon while the old one was still held.
    daemon.reset();
    daemon = std::make_unique<testkit::DaemonProcess>(
        home.home(), "daemon", std::vector<std::string>{"--port", std::to_string(port), "--upstream", upstream.base_url()});
    ASSERT_TRUE(daemon->wait_listening())
        << daemon->out() << daemon->err();
  }

  testkit::ScratchHome home;
  // PATH holds nothing but the scratch home's bin folder, so tools installed on the machine
  // running the test are not found through it.
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv key{"VORN_API_KEY", kKey};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::FakeUpstream upstream;
  // Chosen once per test and kept over a second start_daemon, so the client's fixed address still
  // fits after a restart.
  std::uint16_t port = testkit::free_port();
  std::unique_ptr<testkit::DaemonProcess> daemon;
  IpcClient client{{"http://127.0.0.1:" + std::to_string(port)}};
};

// An empty message means that the text is not compared, just the code. The ASSERT_FALSE leaves
// this helper before error() is asked of a result that holds a value; the calling test goes on.
template <class T>
void expect_error(const IpcResult<T>& got, IpcErrorCode code, std::string_view message = {}) {
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, code) << got.error().message;
  if (!message.empty()) {
    EXPECT_EQ(got.error().message, message);
  }
}

TEST_F(DaemonEndToEnd, ToolAndKeyOperations) {
  const fs::path codex = home.home() / ".codex" / "config.toml";
  testkit::write_file(codex, kCodexConfig);

  ASSERT_TRUE(client.list_tools()) << client.list_tools().error().message;
  const auto detected = client.detect_tools();
  ASSERT_TRUE(detected);
  EXPECT_TRUE(std::ranges::any_of(*detected, [](const auto& d) { return d.id == "codex"; }));

  const auto receipt = client.connect_tool("codex");
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->tool, "codex");
  const auto disconnected = client.disconnect_tool("codex");
  ASSERT_TRUE(disconnected);
  // Disconnecting restores the user's file exactly, not merely to an equivalent configuration.
  EXPECT_EQ(testkit::read_file(codex), kCodexConfig);

  // The client sends an empty list and a repeated id as they are (RequestRoad checks the bodies),
  // so both refusals are the daemon's own.
  expect_error(client.connect_batch({}), IpcErrorCode::BadRequest);
  expect_error(client.connect_batch({"codex", "codex"}), IpcErrorCode::BadRequest);
  const auto batch = client.connect_batch({"codex"});
  ASSERT_TRUE(batch) << batch.error().message;
  EXPECT_EQ(batch->installed.size(), 1u);
  const auto reset = client.reset_all();
  ASSERT_TRUE(reset);
  // The earlier single connection was already undone, so the reset finds just the codex wiring
  // made by the batch.
  EXPECT_EQ(reset->disconnected.size(), 1u);
  EXPECT_EQ(testkit::read_file(codex), kCodexConfig);

  // The slash travels percent-encoded, so the id stays one path segment, and the daemon's message
  // shows it decoded again.
  expect_error(client.connect_tool("no/such"), IpcErrorCode::ToolNotFound, "no such tool: no/such");

  expect_error(client.set_api_key("short"), IpcErrorCode::InvalidApiKey);
  const auto set = client.set_api_key("vk-another-key-that-is-long");
  ASSERT_TRUE(set);
  // The tail is the last four characters of the key set above: "vk-another-key-that-is-long" gives
  // "long".
  EXPECT_EQ(set->key_tail, "long");
  EXPECT_TRUE(client.key_status()->configured);
  const auto cleared = client.clear_api_key();
  ASSERT_TRUE(cleared);
  // Clearing leaves no key configured even though the fixture keeps VORN_API_KEY set in the
  // environment.
  EXPECT_FALSE(cleared->configured);
}

TEST_F(DaemonEndToEnd, ProxyObservationAndNotifications) {
  EXPECT_EQ(client.stop_proxy(), ipc::ProxyState::Stopped);
  EXPECT_EQ(client.start_proxy(), ipc::ProxyState::Running);
  ASSERT_TRUE(client.pause_proxy());
  EXPECT_TRUE(client.status()->paused);
  ASSERT_TRUE(client.resume_proxy());
  EXPECT_FALSE(client.status()->paused);

  ASSERT_EQ(testkit::post_chat(port), 200);
  // The chat reply can arrive before its entry is listed, so the list is polled instead of read
  // once.
  ASSERT_TRUE(testkit::eventually([&] {
    auto listed = client.list_activity(10);
    return listed && listed->size() == 1;
  }));
  const auto activity = client.list_activity(10);
  EXPECT_EQ(activity->at(0).summary.tier_used, "vorn-fast");
  const auto detail = client.activity_detail(activity->at(0).summary.id);
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->entry.tokens_out, 4u);
  expect_error(client.activity_detail("a/b c"), IpcErrorCode::ToolNotFound, "no activity entry with id=a/b c");

  const auto menu = client.menu();
  ASSERT_TRUE(menu) << menu.error().message;
  EXPECT_TRUE(menu->last_route.has_value());
  EXPECT_TRUE(client.tail_logs(0));
  // One chat request was posted, so both the request total and today's spend count stand at
  // exactly 1. The routing preview comes later and has no part in these figures.
  EXPECT_EQ(client.metrics()->requests_total, 1u);
  EXPECT_EQ(client.spend()->today_count, 1u);
  EXPECT_TRUE(client.diagnostics(false));
  EXPECT_TRUE(client.diagnostics(true));
  EXPECT_EQ(client.list_tiers()->size(), 4u);

  const auto preview = client.routing_preview({"hello", std::nullopt, std::nullopt});
  ASSERT_TRUE(preview) << preview.error().message;
  expect_error(client.routing_preview({"", std::nullopt, std::nullopt}), IpcErrorCode::BadRequest);

  // The argument false asks for read notifications too, so the list is empty outright. That is why
  // acknowledging an id finds nothing and acknowledging all of them counts 0.
  EXPECT_TRUE(client.list_notifications(false)->empty());
  expect_error(client.ack_notification("x"), IpcErrorCode::ToolNotFound);
  EXPECT_EQ(client.ack_all_notifications()->acknowledged, 0u);
}

TEST_F(DaemonEndToEnd, TokenIsReadAnewForEveryCall) {
  ASSERT_TRUE(client.status());
  // The daemon keeps running and still expects its token, but the client finds no file and sends
  // no authorization header. The refusal is therefore the daemon's answer, not a client-side
  // failure.
  fs::remove(home.vorn() / "socket-token");
  expect_error(client.status(), IpcErrorCode::Unauthorized,
               "missing or invalid IPC bearer token; read ~/.vorn/socket-token");

  // The restarted daemon leaves a usable token in the same home. The client object is the one made
  // before the restart, so success shows that it keeps no token from earlier calls.
  start_daemon();
  const auto after_restart = client.status();
  EXPECT_TRUE(after_restart) << after_restart.error().message;
}

}  // namespace
}  // namespace vorn::desktop::client
