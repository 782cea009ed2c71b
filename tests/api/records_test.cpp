/*
 * Pins the exact JSON that the API answers with for its IPC records. Small builders make the
 * records that several tests share, and `json_of` sends a value through `write_json_answer` and
 * returns the body for comparison. As whole bodies are compared as text, member order, number
 * format, escapes and the choice between null and a left-out member are all part of what is
 * checked. Where one record holds another, the inner JSON is spliced into the expected text. One
 * test takes the failing path, where a path that cannot be written as UTF-8 turns the answer into
 * an error.
 */
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "daemon/api/record_writer.hpp"
#include "daemon/api/tiers.hpp"
#include "ipc/activity_records.hpp"
#include "ipc/diagnostics_records.hpp"
#include "ipc/log_records.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/notification_records.hpp"
#include "ipc/status_records.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Has no fraction of a second, so it prints as 2025-03-01T08:00:00Z; tests add small offsets to
// make the fraction digits appear.
const core::UtcTime kWholeSecond = sys_days{2025y / March / 1} + 8h;

// Checks the status and content type on each call, so the tests need to compare bodies only. These
// are EXPECTs because an ASSERT cannot be used in a function that returns a value.
template <class T>
std::string json_of(const T& value) {
  const Response res = write_json_answer(value);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[http::field::content_type], "application/json");
  return res.body();
}

// The backup directory is a parameter so that tests can pass an empty path or one that is not
// UTF-8.
ipc::InstallReceipt receipt(core::UtcTime installed_at, std::filesystem::path backup_dir = "/h/.vorn/backups/codex") {
  return ipc::InstallReceipt{"codex", "ab12", "/h/.codex/config.toml", std::move(backup_dir),
                             "http://127.0.0.1:7878/v1", installed_at};
}

// The tool id is empty and the tool name is left at its default. The two are written differently:
// the id comes out as null, the name is left out.
ipc::ActivityEntrySummary summary() {
  return ipc::ActivityEntrySummary{"01JNAB", std::nullopt, "claude-haiku-4-5", "vorn-fast", 0.0125, 842, kWholeSecond};
}

// Stops at the error message, so the model names and the usage note keep their defaults and do not
// appear in the JSON.
ipc::ActivityEntry entry() { return ipc::ActivityEntry{summary(), 120, 2000, 200, std::nullopt}; }

ipc::DaemonStatus status() {
  return ipc::DaemonStatus{"1.0", "0.3.5", 42, true, "https://api.vorn.dev", 7878, ipc::ProxyState::Stopped, false};
}

TEST(Records, ToolRecordsGolden) {
  const auto r = receipt(kWholeSecond);
  const std::string r_json =
      R"({"tool":"codex","managed_hash":"ab12","config_path":"/h/.codex/config.toml",)"
      R"("backup_dir":"/h/.vorn/backups/codex","proxy_base":"http://127.0.0.1:7878/v1",)"
      R"("installed_at":"2025-03-01T08:00:00Z"})";
  // Has neither a version nor extra paths, which must come out as null and [] and not vanish.
  const ipc::ToolDescriptor bare{"zed", "Zed", std::nullopt, "/h/.config/zed/settings.json", {}};
  const ipc::ToolDescriptor full{"jetbrains", "JetBrains AI Assistant", "2024.3", "/h/a.xml", {"/h/b.xml", "/h/c.xml"}};

  EXPECT_EQ(json_of(r), r_json);
  EXPECT_EQ(json_of(bare),
            R"({"id":"zed","name":"Zed","version":null,"config_path":"/h/.config/zed/settings.json","extra_paths":[]})");
  EXPECT_EQ(json_of(full), R"({"id":"jetbrains","name":"JetBrains AI Assistant","version":"2024.3",)"
                           R"("config_path":"/h/a.xml","extra_paths":["/h/b.xml","/h/c.xml"]})");
  // A missing descriptor or receipt is written as null, so a reader finds the same four members
  // for every wiring.
  EXPECT_EQ(json_of(ipc::ToolWiring{std::nullopt, "pi", ipc::ToolStatus::Orphaned, std::nullopt}),
            R"({"descriptor":null,"id":"pi","status":"orphaned","receipt":null})");
  EXPECT_EQ(json_of(ipc::ToolWiring{bare, "zed", ipc::ToolStatus::Drifted, r}),
            R"({"descriptor":{"id":"zed","name":"Zed","version":null,"config_path":"/h/.config/zed/settings.json",)"
            R"("extra_paths":[]},"id":"zed","status":"drifted","receipt":)" + r_json + "}");
  EXPECT_EQ(json_of(std::vector<ipc::ToolWiring>{}), "[]");
  EXPECT_EQ(json_of(ipc::DisconnectResult{"codex", false}), R"({"tool":"codex","restored_from_backup":false})");
  EXPECT_EQ(json_of(ipc::ResetSummary{{{"codex", true}}, {{"aider", "line\nbreak \x01"}}}),
            R"({"disconnected":[{"tool":"codex","restored_from_backup":true}],)"
            R"("failed":[{"tool":"aider","reason":"line\nbreak \u0001"}]})");
  EXPECT_EQ(json_of(ipc::ResumeSummary{{"codex", "zed"}, {}}), R"({"connected":["codex","zed"],"failed":[]})");
  EXPECT_EQ(json_of(ipc::ConnectBatchResult{{}, std::nullopt, {}, {}, "/h/.vorn/preflight-1"}),
            R"({"installed":[],"failed":null,"rolled_back":[],"rollback_failures":[],)"
            R"("preflight_path":"/h/.vorn/preflight-1"})");
  // The failed batch: `failed` is now an object where the batch above has null, and a failed
  // rollback uses the same tool and reason pair.
  const ipc::ConnectBatchResult batch{{r}, ipc::ResetFailure{"zed", "boom"}, {"codex"}, {{"codex", "stuck"}}, "/p"};
  EXPECT_EQ(json_of(batch),
            R"({"installed":[)" + r_json + R"(],"failed":{"tool":"zed","reason":"boom"},"rolled_back":["codex"],)"
            R"("rollback_failures":[{"tool":"codex","reason":"stuck"}],"preflight_path":"/p"})");
}

TEST(Records, TimeStampsAndEmptyPaths) {
  struct Row {
    core::UtcTime at;
    std::string stamp;
  };
  // The fraction grows in groups of three digits, as many as the value needs: 250ms gives .250,
  // 7us gives .000007 and 100ns gives .000000100. A whole second has no fraction and no dot.
  const Row rows[] = {
      {kWholeSecond, "2025-03-01T08:00:00Z"},
      {kWholeSecond + 250ms, "2025-03-01T08:00:00.250Z"},
      {kWholeSecond + 7us, "2025-03-01T08:00:00.000007Z"},
      {kWholeSecond + 100ns, "2025-03-01T08:00:00.000000100Z"},
  };
  for (const Row& row : rows) {
    const std::string json = json_of(receipt(row.at, ""));
    // An empty path is written as an empty string, not as null.
    EXPECT_NE(json.find(R"("backup_dir":"")"), std::string::npos) << json;
    // Matching the end of the text, closing brace included, also pins `installed_at` as the last
    // member.
    EXPECT_TRUE(json.ends_with(R"("installed_at":")" + row.stamp + "\"}")) << json;
  }
}

TEST(Records, PathThatIsNotUtf8SpoilsTheWholeAnswer) {
  // The bytes 0xFF and 0xFE never occur in UTF-8. One such path inside a list replaces the whole
  // answer with a plain-text 500, so no half-written JSON is sent.
  const Response res = write_json_answer(std::vector<ipc::InstallReceipt>{receipt(kWholeSecond, "/h/\xff\xfe")});
  EXPECT_EQ(res.result_int(), 500u);
  EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(res.body(), "path contains invalid UTF-8 characters");
}

TEST(Records, StatusKeyMetricsAndTiersGolden) {
  EXPECT_EQ(json_of(ipc::VersionInfo{"1.0", "0.3.5"}), R"({"ipc_version":"1.0","daemon_version":"0.3.5"})");
  EXPECT_EQ(json_of(status()), R"({"ipc_version":"1.0","daemon_version":"0.3.5","uptime_secs":42,)"
                               R"("api_key_configured":true,"upstream_base":"https://api.vorn.dev",)"
                               R"("listen_port":7878,"proxy_state":"stopped","paused":false})");
  // An enum on its own is a complete JSON answer: a quoted lower-case name.
  EXPECT_EQ(json_of(ipc::ProxyState::Stopped), "\"stopped\"");
  EXPECT_EQ(json_of(ipc::ProxyState::Restarting), "\"restarting\"");
  EXPECT_EQ(json_of(ipc::KeyStatus{false, std::nullopt}), R"({"configured":false,"key_tail":null})");
  EXPECT_EQ(json_of(ipc::KeyStatus{true, "wxyz"}), R"({"configured":true,"key_tail":"wxyz"})");
  // The largest 64-bit value shows that counters are written as unsigned integers. Passing through
  // a double would round it, and a signed type would turn it negative.
  EXPECT_EQ(json_of(ipc::DaemonMetrics{1, 2, 3, std::numeric_limits<std::uint64_t>::max(), 5, 6}),
            R"({"requests_total":1,"requests_ok":2,"requests_err":3,"bytes_in":18446744073709551615,)"
            R"("bytes_out":5,"in_flight":6})");
  EXPECT_EQ(json_of(routing_tiers()),
            "[{\"id\":\"vorn-auto\",\"label\":\"Pathfinder\",\"description\":\"Vorn picks the right model per request. "
            "Recommended.\",\"recommended\":true},"
            "{\"id\":\"vorn-fast\",\"label\":\"Quick Track\",\"description\":\"Fastest and cheapest \xE2\x80\x94 "
            "Haiku 4.5, Gemini Flash, DeepSeek mini.\",\"recommended\":false},"
            "{\"id\":\"vorn-standard\",\"label\":\"Steady Hand\",\"description\":\"Balanced cost and quality "
            "\xE2\x80\x94 Sonnet 4.6, Gemini Pro, GPT-5 mini.\",\"recommended\":false},"
            "{\"id\":\"vorn-reasoning\",\"label\":\"Long Mind\",\"description\":\"Best quality, slower and pricier "
            "\xE2\x80\x94 Opus 4.7, GPT-5, Gemini 2.5 Pro.\",\"recommended\":false}]");
}

TEST(Records, LogActivityAndSpendGolden) {
  EXPECT_EQ(json_of(ipc::LogTail{}), R"({"lines":[],"truncated":false})");
  // The message holds a backslash followed by an n, not a line feed, so the JSON doubles the
  // backslash. The time stamp is text here and keeps its +01:00 offset instead of being turned
  // into UTC.
  EXPECT_EQ(json_of(ipc::LogTail{{{"2025-03-01T09:00:00.000+01:00", "WARN", "a=b\\nc"}}, true}),
            R"({"lines":[{"ts":"2025-03-01T09:00:00.000+01:00","level":"WARN","message":"a=b\\nc"}],"truncated":true})");

  const std::string summary_json = R"({"id":"01JNAB","tool_id":null,"model_used":"claude-haiku-4-5",)"
                                   R"("tier_used":"vorn-fast","cost_usd":0.0125,"latency_ms":842,)"
                                   R"("ts":"2025-03-01T08:00:00Z"})";
  // Built around `summary_json`, so a change to the summary's form has to be made in one place
  // only.
  const std::string entry_json =
      R"({"summary":)" + summary_json + R"(,"tokens_in":120,"tokens_out":2000,"status_code":200,"error_message":null})";
  EXPECT_EQ(json_of(summary()), summary_json);
  EXPECT_EQ(json_of(entry()), entry_json);
  ipc::ActivityEntry chosen = entry();
  chosen.requested_model = "vorn-auto";
  chosen.sent_model = "vorn-fast";
  // Cuts the closing brace off the plain entry and adds the two members after it. The plain entry
  // does not have them, so they are written only when set, unlike `error_message`, which is null
  // when empty.
  EXPECT_EQ(json_of(chosen), entry_json.substr(0, entry_json.size() - 1) +
                                 R"(,"requested_model":"vorn-auto","sent_model":"vorn-fast"})");
  // A usage that could not be read says so; the member is there only then.
  ipc::ActivityEntry unread = entry();
  unread.usage_note = "the usage could not be read: why";
  EXPECT_EQ(json_of(unread),
            entry_json.substr(0, entry_json.size() - 1) + R"(,"usage_note":"the usage could not be read: why"})");

  // The classifier fields and both lists stay unset at first, to show that the detail writes them
  // as null and [].
  ipc::ActivityDetail detail;
  detail.entry = entry();
  detail.rationale = "Routed via vorn-fast bandit.";
  detail.cost_vs_flagship_usd = 0.0775;
  detail.baseline_flagship_model = "claude-opus-4-6";
  EXPECT_EQ(json_of(detail), R"({"entry":)" + entry_json +
                                 R"(,"classifier_category":null,"classifier_confidence":null,"engines_applied":[],)"
                                 R"("candidates_considered":[],"rationale":"Routed via vorn-fast bandit.",)"
                                 R"("cost_vs_flagship_usd":0.0775,"baseline_flagship_model":"claude-opus-4-6"})");
  detail.classifier_category = "code";
  detail.classifier_confidence = 0.5;
  detail.engines_applied = {"bandit"};
  // JSON has no infinity. The member must turn into null while the rest of the record is still
  // answered.
  detail.cost_vs_flagship_usd = std::numeric_limits<double>::infinity();
  EXPECT_NE(json_of(detail).find(R"("classifier_category":"code","classifier_confidence":0.5,)"
                                 R"("engines_applied":["bandit"],)"),
            std::string::npos);
  EXPECT_NE(json_of(detail).find(R"("cost_vs_flagship_usd":null,)"), std::string::npos);

  // The numbers are picked for their format: 0.0 keeps its decimal, 1e-7 and 1.5e16 use an
  // exponent without padding or plus sign, and -0.0 keeps its sign. `by_tool` is not given here
  // and is written as an empty list.
  const ipc::SpendSummary spend{0.0, 1e-7, 0, 3, -0.0, 1.5e16, {{"vorn-fast", 3, 0.0, 0.0}}, "2025-03-01", "2025-03"};
  EXPECT_EQ(json_of(spend), R"({"today_usd":0.0,"month_usd":1e-7,"today_count":0,"month_count":3,)"
                            R"("savings_today_usd":-0.0,"savings_month_usd":1.5e16,)"
                            R"("by_tier_today":[{"tier":"vorn-fast","count":3,"spend_usd":0.0,"fraction":0.0}],)"
                            R"("day":"2025-03-01","month":"2025-03","by_tool":[]})");
  // Spend by tool: a tool of the registry, and the requests of none.
  ipc::SpendSummary by_tool = spend;
  // In the row for requests of no tool, both the id and the name are written as null. This differs
  // from the activity summary, where a missing name is left out.
  by_tool.by_tool = {{"codex", "Codex CLI", 1, 0.5, 2, 0.75}, {std::nullopt, std::nullopt, 0, 0.0, 1, 0.25}};
  EXPECT_NE(json_of(by_tool).find(R"("month":"2025-03","by_tool":[)"
                                  R"({"tool_id":"codex","tool_name":"Codex CLI","today_count":1,"today_usd":0.5,)"
                                  R"("month_count":2,"month_usd":0.75},)"
                                  R"({"tool_id":null,"tool_name":null,"today_count":0,"today_usd":0.0,)"
                                  R"("month_count":1,"month_usd":0.25}]})"),
            std::string::npos)
      << json_of(by_tool);
  // The entry of a known tool carries its name beside its id.
  ipc::ActivityEntrySummary named = summary();
  named.tool_id = "codex";
  named.tool_name = "Codex CLI";
  // The fragment runs on into `model_used`, which pins the name's place directly after the id.
  EXPECT_NE(json_of(named).find(R"("tool_id":"codex","tool_name":"Codex CLI","model_used")"), std::string::npos);

  EXPECT_EQ(json_of(ipc::SpendDay{"2025-03-01", 2, 0.5, 0.25, {{"vorn-auto", 2, 0.5, 1.0}}}),
            R"({"day":"2025-03-01","count":2,"spend_usd":0.5,"savings_usd":0.25,)"
            R"("by_tier":[{"tier":"vorn-auto","count":2,"spend_usd":0.5,"fraction":1.0}]})");
  EXPECT_EQ(json_of(ipc::HistoryDeleted{12}), R"({"deleted":12})");
}

TEST(Records, MenuNotificationsAndDiagnosticsGolden) {
  // The text of this record is pinned by the status test above, so here it only serves to check
  // that the menu embeds it unchanged.
  const std::string status_json = json_of(status());
  // The cap and the request count are not given and must show up as null at the end.
  ipc::MenuViewModel menu{status(), std::nullopt, 0.25, 1.0, {}, std::nullopt, 2, kWholeSecond + 3ms, true,
                          "2025-03-01"};
  EXPECT_EQ(json_of(menu), R"({"status":)" + status_json +
                               R"(,"account_email":null,"spend_today_usd":0.25,"savings_today_usd":1.0,"tools":[],)"
                               R"("last_route":null,"unread_notifications":2,"built_at":"2025-03-01T08:00:00.003Z",)"
                               R"("paused":true,"spend_day":"2025-03-01","daily_cap":null,"requests_today":null})");
  // 08:00 plus 16 hours is midnight, so the reset time falls on the next day,
  // 2025-03-02T00:00:00Z.
  menu.daily_cap = ipc::DailyCapStanding{10.0, 10.25, kWholeSecond + std::chrono::hours{16}, true};
  EXPECT_NE(json_of(menu).find(R"("daily_cap":{"cap_usd":10.0,"spent_usd":10.25,"resets_at":"2025-03-02T00:00:00Z",)"
                               R"("reached":true},)"),
            std::string::npos);
  menu.last_route = summary();
  // A wiring with neither descriptor nor receipt keeps its nulls inside the menu as well.
  menu.tools = {ipc::ToolWiring{std::nullopt, "pi", ipc::ToolStatus::Unconfigured, std::nullopt}};
  EXPECT_NE(json_of(menu).find(R"("tools":[{"descriptor":null,"id":"pi","status":"unconfigured","receipt":null}],)"
                               R"("last_route":{"id":"01JNAB",)"),
            std::string::npos);

  // The two-word kind shows the naming of enum values: `SavingsMilestone` becomes
  // "savings_milestone".
  const ipc::NotificationEntry note{
      "n1", ipc::NotificationKind::SavingsMilestone, "Saved", "You saved $5", kWholeSecond, false, std::nullopt};
  EXPECT_EQ(json_of(note), R"({"id":"n1","kind":"savings_milestone","title":"Saved","body":"You saved $5",)"
                           R"("created_at":"2025-03-01T08:00:00Z","read":false,"deep_link":null})");
  EXPECT_EQ(json_of(ipc::AckAllResult{3}), R"({"acknowledged":3})");

  ipc::DiagnosticsReport report{7, false, std::nullopt, std::nullopt, {}, {}, kWholeSecond};
  // `installed` has three states: the first tool says true, and the second leaves it empty, which
  // is written as null and not as false. The outcome of the last request is text, so 200 appears
  // in quotes.
  report.tools_health = {{"codex", true, false, std::nullopt, std::nullopt, "Codex CLI", true},
                         {"zed", true, true, kWholeSecond, "200", "Zed", std::nullopt}};
  report.recent_errors = {{"t", "ERROR", "boom"}};
  EXPECT_EQ(json_of(report), R"({"daemon_uptime_secs":7,"upstream_reachable":false,"upstream_latency_ms":null,)"
                             R"("upstream_tls_valid":null,"tools_health":[)"
                             R"({"tool":"codex","wired":true,"drift_detected":false,"last_request_ts":null,)"
                             R"("last_request_outcome":null,"name":"Codex CLI","installed":true},)"
                             R"({"tool":"zed","wired":true,"drift_detected":true,)"
                             R"("last_request_ts":"2025-03-01T08:00:00Z","last_request_outcome":"200",)"
                             R"("name":"Zed","installed":null}],)"
                             R"("recent_errors":[{"ts":"t","level":"ERROR","message":"boom"}],)"
                             R"("generated_at":"2025-03-01T08:00:00Z","history_problem":null})");
  report.history_problem = "history not saved: database or disk is full";
  // The fragment ends with the closing brace, so it matches only while `history_problem` is the
  // last member.
  EXPECT_NE(json_of(report).find(R"("history_problem":"history not saved: database or disk is full"})"),
            std::string::npos);
  // The same two members are null in the full text above; once set they become a bare number and a
  // bare boolean.
  report.upstream_latency_ms = 31;
  report.upstream_tls_valid = true;
  EXPECT_NE(json_of(report).find(R"("upstream_latency_ms":31,"upstream_tls_valid":true,)"), std::string::npos);
}

}  // namespace
}  // namespace vorn::daemon::api
