// Answers the real daemon never gives, from a stand-in: how the commands
// shape them, what they send, and which events they let through.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/commands/daemon_fixtures.hpp"

namespace vorn::desktop::commands::test {
namespace {

using ipc::IpcError;
using ipc::IpcErrorCode;
using testkit::FakeReply;

// A status without `paused`. kStatusOut is the same record as the page gets it, with `paused`
// filled in as false. The pair is also nested in the menu row, so a change to one has to be made
// in the other.
constexpr char kStatus[] =
    R"({"ipc_version":"1.0","daemon_version":"0.1.0","uptime_secs":5,"api_key_configured":false,)"
    R"("upstream_base":"http://u","listen_port":7878,"proxy_state":"running"})";
constexpr char kStatusOut[] =
    R"({"ipc_version":"1.0","daemon_version":"0.1.0","uptime_secs":5,"api_key_configured":false,)"
    R"("upstream_base":"http://u","listen_port":7878,"proxy_state":"running","paused":false})";
// An entry with gaps: no tool_id or error_message, a whole-number cost, and a time with six
// decimals. kEntryOut shows what becomes of it: both gaps are null, the cost 0 is written 0.0, and
// .250000Z is shortened to .250Z.
constexpr char kEntry[] =
    R"({"summary":{"id":"01A","model_used":"m","tier_used":"vorn-fast","cost_usd":0,"latency_ms":7,)"
    R"("ts":"2025-03-04T05:06:07.250000Z"},"tokens_in":1,"tokens_out":2,"status_code":200})";
constexpr char kEntryOut[] =
    R"({"summary":{"id":"01A","tool_id":null,"model_used":"m","tier_used":"vorn-fast","cost_usd":0.0,)"
    R"("latency_ms":7,"ts":"2025-03-04T05:06:07.250Z"},"tokens_in":1,"tokens_out":2,"status_code":200,)"
    R"("error_message":null})";
// Compared as a prefix, so an answer may add detail after it.
constexpr char kDecodeFailure[] = "error decoding response body";

struct Row {
  std::string name;
  std::string command;
  nlohmann::json args;
  FakeReply reply;
  // The three parts are joined by spaces, so a request with an empty body ends in a space, as in
  // "GET /api/tools ".
  std::string request;  // method, target and body the stand-in received
  std::string result;   // the answer's JSON text; empty when an error is due
  // When set, `result` is not looked at. The code must match exactly, the message only at its
  // start.
  std::optional<IpcError> error = {};  // a message that is a prefix of the answer's
  // Event names without their payloads, in the order they are sent. An empty list is checked too,
  // so a row that names none demands that none is sent.
  std::vector<std::string> events = {};
};

// The rows cover filling in absent members, dropping unknown ones, and refusing what cannot be
// read. Ids are escaped as one path segment: "n 1" becomes n%201 and "a/b" becomes a%2Fb, so a
// slash in an id cannot split the path. The acknowledged count 4294967296 is 2^32, one more than
// 32 unsigned bits can hold, and is a decoding error instead of wrapping to 0. An answer with
// status 200 can therefore still end as an error.
std::vector<Row> rows() {
  const auto ok = [](std::string body) { return FakeReply::json(200, std::move(body)); };
  return {
      {"missing optionals are null", "list_tools", {}, ok(R"([{"id":"codex","status":"routed"}])"),
       "GET /api/tools ", R"([{"descriptor":null,"id":"codex","status":"routed","receipt":null}])"},
      {"descriptor defaults", "detect_tools", {}, ok(R"([{"id":"a","name":"A","config_path":"/c","x":1}])"),
       "POST /api/tools/detect ", R"([{"id":"a","name":"A","version":null,"config_path":"/c","extra_paths":[]}])"},
      {"extra members dropped", "list_tiers", {},
       ok(R"([{"id":"t","label":"T","description":"d","recommended":true,"price":3}])"), "GET /api/tiers ",
       R"([{"id":"t","label":"T","description":"d","recommended":true}])"},
      {"status without paused", "daemon_status", {}, ok(kStatus), "GET /api/status ", kStatusOut},
      {"menu times and floats", "get_menu", {},
       ok(std::string(R"({"status":)") + kStatus +
          R"(,"spend_today_usd":0,"savings_today_usd":1.5,"tools":[],"unread_notifications":0,)"
          R"("built_at":"2025-03-04T05:06:07.250000Z"})"),
       "GET /api/menu ",
       std::string(R"({"status":)") + kStatusOut +
           R"(,"account_email":null,"spend_today_usd":0.0,"savings_today_usd":1.5,"tools":[],"last_route":null,)"
           R"("unread_notifications":0,"built_at":"2025-03-04T05:06:07.250Z","paused":false,"spend_day":null,"daily_cap":null,)"
           R"("requests_today":null})"},
      {"unknown tool status", "list_tools", {}, ok(R"([{"id":"a","status":"wired"}])"), "GET /api/tools ", "",
       IpcError::internal(kDecodeFailure)},
      {"unknown notification kind", "list_notifications", {{"unreadOnly", true}},
       ok(R"([{"id":"n","kind":"news","title":"t","body":"b","created_at":"2025-01-01T00:00:00Z","read":false}])"),
       "GET /api/notifications?unread=true ", "", IpcError::internal(kDecodeFailure)},
      {"notification defaults", "ack_notification", {{"id", "n 1"}},
       ok(R"({"id":"n 1","kind":"info","title":"t","body":"b","created_at":"2025-01-01T00:00:00Z","read":true})"),
       "POST /api/notifications/n%201/ack ",
       R"({"id":"n 1","kind":"info","title":"t","body":"b","created_at":"2025-01-01T00:00:00Z","read":true,)"
       R"("deep_link":null})"},
      {"activity with the default limit", "list_activity", {}, ok(std::string("[") + kEntry + "]"),
       "GET /api/activity ", std::string("[") + kEntryOut + "]"},
      {"detail with a whole cost", "get_activity_detail", {{"id", "01A"}},
       ok(std::string(R"({"entry":)") + kEntry +
          R"(,"engines_applied":[],"candidates_considered":["m"],"cost_vs_flagship_usd":0,"extra":1})"),
       "GET /api/activity/01A ",
       std::string(R"({"entry":)") + kEntryOut +
           R"(,"classifier_category":null,"classifier_confidence":null,"engines_applied":[],)"
           R"("candidates_considered":["m"],"rationale":null,"cost_vs_flagship_usd":0.0,)"
           R"("baseline_flagship_model":null})"},
      {"preview costs", "routing_preview", {{"req", {{"prompt", "p"}, {"other", 1}}}},
       ok(R"({"would_route_to_tier":"t","would_route_to_model":"m","classifier_confidence":0.5,)"
          R"("estimated_cost_usd":0,"rationale":"r","fallback_used":true})"),
       R"(POST /api/routing-preview {"prompt":"p","system_prompt":null,"tier_hint":null})",
       R"({"would_route_to_tier":"t","would_route_to_model":"m","classifier_category":null,)"
       R"("classifier_confidence":0.5,"estimated_cost_usd":0.0,"rationale":"r","fallback_used":true})"},
      {"batch without rollback failures", "connect_tools_batch", {{"ids", {"cursor", "codex"}}},
       ok(R"({"installed":[],"failed":{"tool":"cursor","reason":"r"},"rolled_back":["codex"],"preflight_path":"/p"})"),
       R"(POST /api/tools/connect-batch {"tool_ids":["cursor","codex"]})",
       R"({"installed":[],"failed":{"tool":"cursor","reason":"r"},"rolled_back":["codex"],"rollback_failures":[],)"
       R"("preflight_path":"/p"})"},
      {"batch without preflight path", "connect_tools_batch", {{"ids", {"codex"}}},
       ok(R"({"installed":[],"rolled_back":[]})"), R"(POST /api/tools/connect-batch {"tool_ids":["codex"]})", "",
       IpcError::internal(kDecodeFailure)},
      {"acknowledged count", "ack_all_notifications", {}, ok(R"({"x":true,"acknowledged":2})"),
       "POST /api/notifications/ack-all ", "2"},
      {"acknowledged out of range", "ack_all_notifications", {}, ok(R"({"acknowledged":4294967296})"),
       "POST /api/notifications/ack-all ", "", IpcError::internal(kDecodeFailure)},
      {"404 with another body", "list_tiers", {}, FakeReply::json(404, R"({"error":"gone"})"), "GET /api/tiers ", "",
       IpcError::internal("daemon returned HTTP 404 Not Found")},
      {"daemon error record", "connect_tool", {{"id", "codex"}},
       FakeReply::json(409, R"({"code":"drift","message":"edited"})"), "POST /api/tools/codex/connect ", "",
       IpcError{IpcErrorCode::Drift, "edited"}},
      {"unwire answer", "disconnect_tool", {{"id", "a/b"}}, ok(R"({"tool":"other","restored_from_backup":true})"),
       "POST /api/tools/a%2Fb/disconnect ", R"({"tool":"other","restored_from_backup":true})", std::nullopt,
       {"vorn://tool-unwired"}},
      {"what connecting again would change", "tool_config_diff", {{"id", "a/b"}},
       ok(R"({"tool":"a/b","files":[{"path":"/h/c.json","created":false,"line_breaks_before":"crlf",)"
          R"("line_breaks_after":"lf","final_line_break_before":true,"final_line_break_after":true,)"
          R"("hunks":[{"old_start":1,"old_lines":1,"new_start":1,"new_lines":1,"lines":["-a","+b"]}]}]})"),
       "GET /api/tools/a%2Fb/config-diff ",
       R"({"tool":"a/b","files":[{"path":"/h/c.json","created":false,"line_breaks_before":"crlf",)"
       R"("line_breaks_after":"lf","final_line_break_before":true,"final_line_break_after":true,)"
       R"("hunks":[{"old_start":1,"old_lines":1,"new_start":1,"new_lines":1,"lines":["-a","+b"]}]}]})"},
      {"reset with failures", "reset_all", {},
       ok(R"({"disconnected":[{"tool":"a","restored_from_backup":false}],"failed":[{"tool":"b","reason":"r"}]})"),
       "POST /api/tools/reset ",
       R"({"disconnected":[{"tool":"a","restored_from_backup":false}],"failed":[{"tool":"b","reason":"r"}]})",
       std::nullopt, {"vorn://daemon-status-changed"}},
      {"resume with failures", "proxy_resume", {}, ok(R"({"connected":["a"],"failed":[{"tool":"b","reason":"r"}]})"),
       "POST /api/proxy/resume ", R"({"connected":["a"],"failed":[{"tool":"b","reason":"r"}]})", std::nullopt,
       {"vorn://daemon-status-changed"}},
      {"pause without failed", "proxy_pause", {}, ok(R"({"disconnected":[]})"), "POST /api/proxy/pause ", "",
       IpcError::internal(kDecodeFailure)},
      {"logs", "tail_logs", {{"lines", 0}},
       ok(R"({"lines":[{"ts":"t","level":"INFO","message":"m"}],"truncated":false})"),
       "GET /api/logs/tail?lines=0 ", R"({"lines":[{"ts":"t","level":"INFO","message":"m"}],"truncated":false})"},
      {"diagnostics at hand", "get_diagnostics", {{"forceRefresh", nullptr}},
       ok(R"({"daemon_uptime_secs":1,"upstream_reachable":false,"tools_health":[{"tool":"a","wired":true,)"
          R"("drift_detected":false}],"recent_errors":[],"generated_at":"2025-01-01T00:00:00.100Z"})"),
       "GET /api/diagnostics ",
       R"({"daemon_uptime_secs":1,"upstream_reachable":false,"upstream_latency_ms":null,"upstream_tls_valid":null,)"
       R"("tools_health":[{"tool":"a","wired":true,"drift_detected":false,"last_request_ts":null,)"
       R"("last_request_outcome":null,"name":"a","installed":null}],"recent_errors":[],)"
       R"("generated_at":"2025-01-01T00:00:00.100Z",)"
       R"("history_problem":null})"},
  };
}

std::string event_name(const AppCall& call) { return call.argument.substr(0, call.argument.find(' ')); }

TEST(StandInDaemon, ShapesAnswersAndEvents) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    testkit::ScratchHome home;
    StandInDaemon daemon(home);
    // Set before the call, since the command's request is answered while `call` is running.
    daemon.reply(row.reply);
    Harness desktop(state_for(daemon.base()));

    // Rows written with {} hold a JSON null, not an empty object. The page's arguments are an
    // object, so null is turned into one here.
    const Reply reply = desktop.call(row.command, row.args.is_null() ? nlohmann::json::object() : row.args);
    if (row.error) {
      ASSERT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
      EXPECT_EQ(reply.value["code"], ipc::ipc_error_code_name(row.error->code));
      EXPECT_TRUE(reply.value["message"].get<std::string>().starts_with(row.error->message)) << reply.value;
    } else {
      ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
      // Compares text, not JSON values, because 0 and 0.0 are equal as values. Only the text shows
      // that a cost went out as 0.0, and it fixes the order of the members as well.
      EXPECT_EQ(reply.value.dump(), row.result);
    }
    // A list with exactly one element: a retry or a second request fails the row just as a wrong
    // target does.
    EXPECT_EQ(daemon.request_lines(), std::vector<std::string>{row.request});
    // Stops the row before the first request is indexed below.
    ASSERT_FALSE(daemon.requests().empty());
    // The token has to go out as a bearer header with every row's request, also where the answer
    // turns out to be an error.
    EXPECT_EQ(daemon.requests()[0].header("authorization"), "Bearer " + std::string(StandInDaemon::kToken));

    std::vector<std::string> events;
    for (const AppCall& event : emits(desktop.app)) {
      events.push_back(event_name(event));
      // Calls and replies share one numbering, which shows that the event was sent before the
      // command answered.
      EXPECT_LT(event.sequence, reply.sequence);
    }
    // Also reached by the error rows. "pause without failed" gets status 200 but an unreadable
    // body, and must send nothing, while "reset with failures" is readable and still sends its
    // event although one tool failed.
    EXPECT_EQ(events, row.events);
  }
}

// What the page passes reaches the daemon only when it reads as the
// command's arguments; a refused call sends nothing.
TEST(StandInDaemon, ArgumentsDecideWhatIsSent) {
  struct Case {
    const char* name;
    const char* command;
    nlohmann::json payload;
    const char* request;  // none when the call is rejected
  };
  // Neighbouring rows differ in one detail. A limit of 0 is sent as ?limit=0, while an absent or
  // null one leaves the query out. An absent unreadOnly is sent as unread=false, but the text
  // "true" is refused. Lines must be present and fit 32 bits, so 4294967296 is refused before
  // anything is sent. An empty id counts as text and leaves two slashes in a row in the path. Keys
  // a command does not know are ignored, yet tool_id does not stand in for `id`.
  const Case cases[] = {
      // None: the daemon's own default page.
      {"limit absent", "list_activity", nlohmann::json::object(), "GET /api/activity "},
      {"limit null", "list_activity", {{"limit", nullptr}}, "GET /api/activity "},
      {"limit zero", "list_activity", {{"limit", 0}}, "GET /api/activity?limit=0 "},
      {"limit fraction", "list_activity", {{"limit", 2.5}}, nullptr},
      {"limit text", "list_activity", {{"limit", "5"}}, nullptr},
      {"lines", "tail_logs", {{"lines", 500}}, "GET /api/logs/tail?lines=500 "},
      {"lines absent", "tail_logs", nlohmann::json::object(), nullptr},
      {"lines null", "tail_logs", {{"lines", nullptr}}, nullptr},
      {"lines 2^32", "tail_logs", {{"lines", 4294967296u}}, nullptr},
      {"empty ids", "connect_tools_batch", {{"ids", nlohmann::json::array()}},
       R"(POST /api/tools/connect-batch {"tool_ids":[]})"},
      {"mixed ids", "connect_tools_batch", {{"ids", {"a", 1}}}, nullptr},
      {"snake case key", "connect_tool", {{"tool_id", "codex"}}, nullptr},
      {"numeric id", "ack_notification", {{"id", 42}}, nullptr},
      {"empty id", "ack_notification", {{"id", ""}}, "POST /api/notifications//ack "},
      {"unread as text", "list_notifications", {{"unreadOnly", "true"}}, nullptr},
      {"unread absent", "list_notifications", nlohmann::json::object(), "GET /api/notifications?unread=false "},
      {"forced", "get_diagnostics", {{"forceRefresh", true}}, "POST /api/diagnostics/test "},
      {"raw bytes", "get_diagnostics", nlohmann::json::binary({0x7b, 0x7d}), nullptr},
      {"system prompt as number", "routing_preview", {{"req", {{"prompt", "p"}, {"system_prompt", 1}}}}, nullptr},
      {"unrelated keys", "reset_all", {{"x", 1}}, "POST /api/tools/reset "},
      {"key as number", "set_api_key", {{"apiKey", 5}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScratchHome home;
    StandInDaemon daemon(home);
    // Answers every request with a failure, so one fixed reply serves all the commands. A call
    // that was sent ends as Error and one that was refused as Rejected, and the two cannot be
    // confused.
    daemon.reply(FakeReply::json(500, "{}"));
    Harness desktop(state_for(daemon.base()));
    const Reply reply = desktop.call(c.command, c.payload);
    if (c.request == nullptr) {
      EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << describe(reply);
      // The kind alone would not show that the refusal came before the request; the empty list
      // does.
      EXPECT_TRUE(daemon.requests().empty());
    } else {
      EXPECT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
      // The body is part of the line, so the row with empty ids also checks that {"tool_ids":[]}
      // is really sent.
      EXPECT_EQ(daemon.request_lines(), std::vector<std::string>{c.request});
    }
  }
}

TEST(StandInDaemon, EventPayloadIsTheIdThePagePassed) {
  testkit::ScratchHome home;
  StandInDaemon daemon(home);
  // The daemon names another tool than the one asked for, so the event shows which of the two was
  // used.
  daemon.reply(FakeReply::json(200, R"({"tool":"other","managed_hash":"h","config_path":"/c","backup_dir":"/b",)"
                                    R"("proxy_base":"http://p","installed_at":"2025-01-01T00:00:00Z"})"));
  Harness desktop(state_for(daemon.base()));
  ASSERT_EQ(desktop.call("connect_tool", {{"id", "Codex "}}).kind, Reply::Kind::Result);
  // The id arrives as passed, with its capital letter and trailing space, and as JSON text, hence
  // the quotes. Taking the tool from the answer would give "other" here.
  EXPECT_EQ(desktop.app.events(), std::vector<std::string>{R"(vorn://tool-wired "Codex ")"});
}

// The daemon not listening: the client's error reaches the page, and no page
// is told of a change.
TEST(StandInDaemon, FailuresSendNoEvent) {
  struct Case {
    const char* command;
    nlohmann::json args;
  };
  // The commands without arguments hold a JSON null in `args`, which the loop turns into an empty
  // object.
  const Case cases[] = {{"connect_tool", {{"id", "codex"}}}, {"disconnect_tool", {{"id", "codex"}}},
                        {"reset_all", {}},                   {"proxy_pause", {}},
                        {"proxy_resume", {}},                {"daemon_status", {}}};
  testkit::ScratchHome home;
  // A free port has nobody listening on it, so the request fails at the connection and no answer
  // exists to decode. All the cases share this one harness.
  Harness down(state_for(loopback_base(testkit::free_port())));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Reply reply = down.call(c.command, c.args.is_null() ? nlohmann::json::object() : c.args);
    ASSERT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
    EXPECT_EQ(reply.value["code"], "internal");
    EXPECT_TRUE(reply.value["message"].get<std::string>().starts_with("error sending request for url ("))
        << reply.value;
  }
  EXPECT_TRUE(down.app.events().empty());
}

}  // namespace
}  // namespace vorn::desktop::commands::test
