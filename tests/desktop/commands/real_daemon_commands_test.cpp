// The commands against the real vorn-daemon, used as a new user would.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/commands/daemon_fixtures.hpp"

namespace vorn::desktop::commands::test {
namespace {

namespace fs = std::filesystem;
using ipc::IpcError;
using ipc::IpcErrorCode;
using testkit::FakeReply;
using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// The comment line is there on purpose: a connect and disconnect that parsed and rewrote the file
// could lose it, and the tests compare the restored file byte for byte.
constexpr char kCodexConfig[] = "# mine\nmodel = \"gpt-5\"\n";
constexpr char kNewUserKey[] = "vk-new-user-key-000000";

// An ordered_json keeps its members in the order they arrived, so comparing with a list checks the
// order as well as the names.
Names members(const Json& object) {
  Names names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

class NewUser : public ::testing::Test {
 protected:
  NewUser() {
    upstream.set_handler([](const testkit::FakeRequest& request) {
      if (request.target == "/v1/chat/completions") {
        return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":3,"completion_tokens":4}})")
            .header("x-vorn-tier-used", "vorn-fast")
            .header("x-vorn-cost-usd", "0.002")
            .header("x-vorn-model-used", "claude-haiku-4-5");
      }
      if (request.target == "/v1/preview") {
        return FakeReply::json(200, R"({"would_route_to_tier":"vorn-fast","would_route_to_model":"m",)"
                                    R"("classifier_confidence":1,"rationale":"short","fallback_used":false})");
      }
      // Anything else the daemon asks of the upstream, such as a probe for the diagnostics, gets
      // an empty object and success.
      return FakeReply::json(200, "{}");
    });
  }

  // The answer, failing the test when the call did not succeed.
  Json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const Reply reply = desktop.call(name, args);
    EXPECT_EQ(reply.kind, Reply::Kind::Result) << name << ": " << describe(reply);
    return reply.value;
  }
  void expect_error(const Reply& reply, const IpcError& error) {
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
    EXPECT_EQ(reply.value, error_value(error));
  }

  testkit::ScratchHome home;
  // PATH names one folder in the scratch home that the fixture does not fill, so programs
  // installed on the machine are not found through it. With VORN_API_KEY unset as well, the
  // environment supplies no key, and a test that needs one must set it.
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv no_env_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::FakeUpstream upstream;
  RealDaemon daemon{home, upstream.base_url()};
  Harness desktop{state_for(daemon.base())};
};

TEST_F(NewUser, WiresPausesAndUnwiresCodex) {
  const fs::path codex = home.home() / ".codex" / "config.toml";
  testkit::write_file(codex, kCodexConfig);

  const Reply connected = desktop.call("connect_tool", {{"id", "codex"}});
  ASSERT_EQ(connected.kind, Reply::Kind::Result) << describe(connected);
  EXPECT_EQ(members(connected.value), (Names{"tool", "managed_hash", "config_path", "backup_dir", "proxy_base",
                                             "installed_at", "changed_files"}));
  // Every file the connect changed reaches the page.
  EXPECT_EQ(connected.value["changed_files"],
            Json::array({codex.string(), (home.home() / ".codex" / "vorn.config.toml").string()}));
  auto events = emits(desktop.app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].argument, R"(vorn://tool-wired "codex")");
  // Events and replies share one sequence, so a smaller number means the page hears of the change
  // before its call is answered.
  EXPECT_LT(events[0].sequence, connected.sequence);

  const Json tools = ok("list_tools");
  const auto row = std::ranges::find_if(tools, [](const Json& r) { return r["id"] == "codex"; });
  ASSERT_NE(row, tools.end());
  EXPECT_EQ((*row)["status"], "routed");
  EXPECT_EQ(members(*row), (Names{"descriptor", "id", "status", "receipt"}));

  struct Step {
    const char* command;
    Names summary;
  };
  // Pausing takes the connected tools out and resuming puts them back, so the first member of each
  // summary lists the one tool, codex.
  const Step steps[] = {{"proxy_pause", {"disconnected", "failed"}}, {"proxy_resume", {"connected", "failed"}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    const Reply reply = desktop.call(step.command);
    ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
    EXPECT_EQ(members(reply.value), step.summary);
    EXPECT_EQ(reply.value.begin()->size(), 1u);  // codex, and nothing failed
    EXPECT_TRUE(reply.value["failed"].empty());
    events = emits(desktop.app);
    EXPECT_EQ(events.back().argument, "vorn://daemon-status-changed null");
    EXPECT_LT(events.back().sequence, reply.sequence);
  }
  // The list of events grows over the whole test: one for the connect, one for the pause and one
  // for the resume.
  EXPECT_EQ(events.size(), 3u);
  // After the resume the file is wired again, so the disconnect below has something to restore.
  EXPECT_NE(testkit::read_file(codex), kCodexConfig);

  const Reply unwired = desktop.call("disconnect_tool", {{"id", "codex"}});
  ASSERT_EQ(unwired.kind, Reply::Kind::Result) << describe(unwired);
  EXPECT_EQ(members(unwired.value), (Names{"tool", "restored_from_backup", "restored_files"}));
  EXPECT_EQ(unwired.value["restored_files"],
            Json::array({codex.string(), (home.home() / ".codex" / "vorn.config.toml").string()}));
  // The pause and resume in between must not replace the backup: what comes back is the user's
  // text from before the first connect.
  EXPECT_EQ(testkit::read_file(codex), kCodexConfig);
  events = emits(desktop.app);
  EXPECT_EQ(events.back().argument, R"(vorn://tool-unwired "codex")");
  EXPECT_LT(events.back().sequence, unwired.sequence);
}

TEST_F(NewUser, BatchAndResetTellThePagesAsTheyShould) {
  const fs::path codex = home.home() / ".codex" / "config.toml";
  testkit::write_file(codex, kCodexConfig);

  const Json batch = ok("connect_tools_batch", {{"ids", {"cursor", "codex"}}});
  EXPECT_EQ(members(batch), (Names{"installed", "failed", "rolled_back", "rollback_failures", "preflight_path"}));
  // The same empty batch is sent straight through the client, and its error is the measure for the
  // command, which has to pass it on unchanged.
  const auto direct = desktop.state.ipc.connect_batch({});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code, IpcErrorCode::BadRequest);
  expect_error(desktop.call("connect_tools_batch", {{"ids", nlohmann::json::array()}}), direct.error());
  // Neither the batch that worked nor the refused one sends an event, unlike connect_tool, which
  // sends one for its tool.
  EXPECT_TRUE(emits(desktop.app).empty());

  const Reply reset = desktop.call("reset_all");
  ASSERT_EQ(reset.kind, Reply::Kind::Result) << describe(reset);
  EXPECT_EQ(members(reset.value), (Names{"disconnected", "failed"}));
  // How many tools the batch installed is not fixed here; the reset has to undo exactly that many.
  EXPECT_EQ(reset.value["disconnected"].size(), batch["installed"].size());
  EXPECT_EQ(testkit::read_file(codex), kCodexConfig);
  const auto events = emits(desktop.app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].argument, "vorn://daemon-status-changed null");
  EXPECT_LT(events[0].sequence, reset.sequence);

  expect_error(desktop.call("connect_tool", {{"id", "no-such-tool"}}),
               {IpcErrorCode::ToolNotFound, "no such tool: no-such-tool"});
  // Still the one event from the reset: a connect that fails announces nothing.
  EXPECT_EQ(emits(desktop.app).size(), 1u);
}

TEST_F(NewUser, ReadsWhatTheDaemonHolds) {
  EXPECT_TRUE(desktop.call("stop_proxy").is_result("stopped"));
  EXPECT_TRUE(desktop.call("start_proxy").is_result("running"));

  const Json status = ok("daemon_status");
  EXPECT_EQ(members(status), (Names{"ipc_version", "daemon_version", "uptime_secs", "api_key_configured",
                                    "upstream_base", "listen_port", "proxy_state", "paused"}));
  EXPECT_EQ(status["listen_port"], daemon.port());
  // An argument the command does not know is ignored and not refused.
  const Json menu = ok("get_menu", {{"unrelated", 1}});
  EXPECT_EQ(members(menu), (Names{"status", "account_email", "spend_today_usd", "savings_today_usd", "tools",
                                  "last_route", "unread_notifications", "built_at", "paused", "spend_day",
                                  "daily_cap", "requests_today"}));
  // Nothing has been routed in this new home, so the member is there but null.
  EXPECT_TRUE(menu["last_route"].is_null());
  const Json tiers = ok("list_tiers");
  ASSERT_EQ(tiers.size(), 4u);
  for (const Json& tier : tiers) EXPECT_EQ(members(tier), (Names{"id", "label", "description", "recommended"}));
  EXPECT_EQ(members(ok("get_spend")), (Names{"today_usd", "month_usd", "today_count", "month_count",
                                             "savings_today_usd", "savings_month_usd", "by_tier_today", "day",
                                             "month", "by_tool"}));
  EXPECT_EQ(members(ok("daemon_metrics")),
            (Names{"requests_total", "requests_ok", "requests_err", "bytes_in", "bytes_out", "in_flight"}));
  EXPECT_EQ(members(ok("tail_logs", {{"lines", 20}})), (Names{"lines", "truncated"}));
  EXPECT_TRUE(ok("detect_tools").is_array());

  EXPECT_TRUE(desktop.call("list_notifications").is_result(Json::array()));
  // With no notifications there is nothing to acknowledge, so the count is 0. The check after it
  // covers the whole test: the reads, and the stop and start at the top, sent no event.
  EXPECT_TRUE(desktop.call("ack_all_notifications").is_result(0));
  EXPECT_TRUE(emits(desktop.app).empty());
}

TEST_F(NewUser, FollowsRequestsIntoActivityAndDiagnostics) {
  ASSERT_EQ(ok("set_api_key", {{"apiKey", kNewUserKey}})["configured"], true);
  ASSERT_EQ(daemon.post_chat(), 200);
  ASSERT_EQ(daemon.post_chat(), 200);
  // The poll uses desktop.call and not ok(), so an attempt that fails is tried again instead of
  // failing the test.
  ASSERT_TRUE(testkit::eventually([&] {
    const Reply listed = desktop.call("list_activity");
    return listed.kind == Reply::Kind::Result && listed.value.size() == 2;
  }));

  // A null limit counts as none given, so it is accepted where a number could stand.
  const Json activity = ok("list_activity", {{"limit", nullptr}});
  EXPECT_EQ(members(activity[0]), (Names{"summary", "tokens_in", "tokens_out", "status_code", "error_message"}));
  EXPECT_EQ(ok("list_activity", {{"limit", 1}}).size(), 1u);
  const std::string id = activity[0]["summary"]["id"];
  const Json detail = ok("get_activity_detail", {{"id", id}});
  EXPECT_EQ(members(detail), (Names{"entry", "classifier_category", "classifier_confidence", "engines_applied",
                                    "candidates_considered", "rationale", "cost_vs_flagship_usd",
                                    "baseline_flagship_model"}));
  EXPECT_EQ(detail["entry"], activity[0]);
  // The slash in "a/b" must not split the request's path: the daemon's message names the whole id,
  // so it arrived in one piece.
  for (const std::string unknown : {"01NOSUCHENTRY", "a/b"}) {
    SCOPED_TRACE(unknown);
    expect_error(desktop.call("get_activity_detail", {{"id", unknown}}),
                 {IpcErrorCode::ToolNotFound, "no activity entry with id=" + unknown});
  }

  // The report at hand is served again as it was; a forced one probes anew.
  const Json first = ok("get_diagnostics");
  // Probes reach the upstream, so its request count shows whether a report was made anew:
  // unchanged for the one at hand, higher for the forced one. The two reports are then compared by
  // their member names, since their values may differ.
  const std::size_t probes = upstream.request_count();
  EXPECT_EQ(ok("get_diagnostics", {{"forceRefresh", false}}), first);
  EXPECT_EQ(upstream.request_count(), probes);
  const Json forced = ok("get_diagnostics", {{"forceRefresh", true}});
  EXPECT_GT(upstream.request_count(), probes);
  EXPECT_EQ(members(forced), members(first));

  // Members the upstream left out come back as null and not missing, and its whole number 1
  // becomes 1.0, because the confidence is held as a floating-point value.
  EXPECT_EQ(ok("routing_preview", {{"req", {{"prompt", "hello"}}}}).dump(),
            R"({"would_route_to_tier":"vorn-fast","would_route_to_model":"m","classifier_category":null,)"
            R"("classifier_confidence":1.0,"estimated_cost_usd":null,"rationale":"short","fallback_used":false})");
  expect_error(desktop.call("routing_preview", {{"req", {{"prompt", ""}}}}),
               {IpcErrorCode::BadRequest, "prompt is required"});
}

TEST_F(NewUser, WithoutTheTokenFileTheDaemonRefusesUnchanged) {
  // The desktop was built while the file was there, yet its calls are refused once it is gone, so
  // the token is not kept from the start. The daemon still runs and answers; what is missing is
  // the proof the client sends.
  fs::remove(home.vorn() / "socket-token");
  for (const char* command : {"daemon_status", "reset_all", "proxy_pause"}) {
    SCOPED_TRACE(command);
    expect_error(desktop.call(command),
                 {IpcErrorCode::Unauthorized, "missing or invalid IPC bearer token; read ~/.vorn/socket-token"});
  }
  // The reset and the pause would each send an event on success, so the empty list shows that a
  // refused command tells the pages nothing.
  EXPECT_TRUE(emits(desktop.app).empty());
}

}  // namespace
}  // namespace vorn::desktop::commands::test
