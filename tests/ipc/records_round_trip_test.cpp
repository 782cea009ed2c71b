/*
 * Pins the JSON form of the IPC records from both directions. One test starts from records and
 * checks that writing, reading and writing again gives the same bytes; the others start from JSON
 * text and check what the reader normalises, tolerates or refuses. The builders near the top
 * supply sample records that the round-trip test combines into larger ones. Records are filled by
 * position, so a change in field order must be followed here.
 */
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ipc/activity_records.hpp"
#include "ipc/config_diff_records.hpp"
#include "ipc/diagnostics_records.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/log_records.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/notification_records.hpp"
#include "ipc/request_records.hpp"
#include "ipc/routing_preview_records.hpp"
#include "ipc/status_records.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::ipc {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// With no fraction of a second, this time is written without a decimal part. Cases that need one
// add it, as receipt(kWhole + 250ms) does.
const core::UtcTime kWhole = sys_days{2025y / March / 1} + 9h + 30min;

// Written, read back, written again: the two texts must be the same bytes.
template <class T>
void expect_round_trip(const T& value) {
  // Texts are compared rather than records, so T needs no equality operator. A value lost or
  // defaulted by the reader shows up as a difference in the second text.
  const std::string first = to_json(value);
  auto read = read_json<T>(first);
  // A failed read must stop here because the next line dereferences the result. The assertion
  // leaves only this helper, so the calling test goes on with its next record.
  ASSERT_TRUE(read) << read.error().message() << " reading " << first;
  EXPECT_EQ(to_json(*read), first);
}

// Read from text and written again.
template <class T>
std::string rewritten(std::string_view text) {
  // The fatal form of this check works only in functions that return void, so a failed read is
  // recorded here and an empty string returned, which then fails the caller's comparison too.
  auto read = read_json<T>(text);
  EXPECT_TRUE(read) << (read ? "" : read.error().message()) << " reading " << text;
  return read ? to_json(*read) : std::string();
}

InstallReceipt receipt(core::UtcTime at) {
  // The empty fourth value is backup_dir, which must be a string: the refusal test below shows
  // that null is not accepted for it.
  return {"codex", "ab12", "/h/.codex/config.toml", "", "http://127.0.0.1:7878/v1", at};
}

ActivityEntrySummary summary(core::UtcTime at) {
  return {"01JNAB", std::nullopt, "claude-haiku-4-5", "vorn-fast", 0.0125, 842, at};
}

ActivityEntry entry(core::UtcTime at) { return {summary(at), 120, 2000, 200, std::nullopt}; }

// The last value, paused, is true on purpose. The reader takes false when the member is absent, so
// if it were lost on the way the second text would say false and the round trip would fail.
DaemonStatus status() { return {"1.0", "0.3.5", 42, true, "https://api.vorn.dev", 7878, ProxyState::Restarting, true}; }

TEST(IpcRecords, EveryRecordComesBackByteForByte) {
  const ToolDescriptor descriptor{"jetbrains", "JetBrains", "2024.3", "/h/a.xml", {"/h/b.xml", "/h/c.xml"}};
  const ToolWiring wired{descriptor, "jetbrains", ToolStatus::Drifted, receipt(kWhole)};
  // The counterpart of wired: descriptor and receipt are both absent, so between them the two rows
  // cover each optional as a value and as null.
  const ToolWiring bare{std::nullopt, "pi", ToolStatus::Orphaned, std::nullopt};
  expect_round_trip(std::vector<ToolWiring>{wired, bare});
  expect_round_trip(std::vector<ToolDescriptor>{descriptor});
  expect_round_trip(receipt(kWhole + 250ms));
  expect_round_trip(DisconnectResult{"codex", true});
  expect_round_trip(ResetSummary{{{"codex", false}}, {{"zed", "drift"}}});
  expect_round_trip(ResumeSummary{{"zed", "codex"}, {}});
  // A batch with every part filled, followed by one with the failure unset and the lists empty, so
  // both forms of each optional part are written and read.
  expect_round_trip(ConnectBatchResult{{receipt(kWhole)}, ResetFailure{"zed", "busy"}, {"codex"}, {{"a", "b"}}, "/p"});
  expect_round_trip(ConnectBatchResult{{}, std::nullopt, {}, {}, "/p"});
  // The hunk's figures agree with its lines: one kept and one removed line make 2 on the old side,
  // one kept and one added make 2 on the new. The second file has no hunks at all.
  expect_round_trip(ConfigDiff{"codex", {{"/h/.codex/config.toml", false, "crlf", "lf", true, false,
                                          {{3, 2, 3, 2, {" [a]", "-b = 1", "+b = 2"}}}},
                                         {"/h/new.toml", true, "none", "lf", false, true, {}}}});
  expect_round_trip(status());
  expect_round_trip(ProxyState::Running);
  expect_round_trip(KeyStatus{true, "abcd"});
  expect_round_trip(KeyStatus{false, std::nullopt});
  // The largest 64-bit value cannot be held exactly in a double, which would round it up to 2^64,
  // so this fails if integers pass through floating point.
  expect_round_trip(DaemonMetrics{UINT64_MAX, 1, 2, 3, 4, UINT32_MAX});
  expect_round_trip(std::vector<TierInfo>{{"vorn-auto", "Pathfinder", "d", true}});
  expect_round_trip(LogTail{{{"2025-03-01T10:30:00.000+01:00", "ERROR", "boom a=1"}}, true});
  expect_round_trip(MenuViewModel{status(), "a@b.c", 1.5, 0.0, {bare}, summary(kWhole), 3, kWhole, true});
  expect_round_trip(MenuViewModel{status(), std::nullopt, 0.0, 0.0, {}, std::nullopt, 0, kWhole, false});
  // 65535 is the largest value that fits in 16 bits, and this second entry also carries an error
  // message where the first has none.
  expect_round_trip(std::vector<ActivityEntry>{entry(kWhole), {summary(kWhole), 0, 0, 65535, "upstream 502"}});
  // This entry and the next set the trailing fields that entry() leaves out, first the two tier
  // names and then the note with those names unset.
  expect_round_trip(ActivityEntry{summary(kWhole), 1, 2, 200, std::nullopt, "vorn-auto", "vorn-reasoning"});
  expect_round_trip(ActivityEntry{summary(kWhole), 0, 0, 200, std::nullopt, std::nullopt, std::nullopt,
                                  "the usage could not be read"});
  expect_round_trip(ActivityDetail{entry(kWhole), "code", 0.75, {"e"}, {"a", "b"}, "why", 0.004, "claude-opus-4-7"});
  expect_round_trip(ActivityDetail{entry(kWhole), std::nullopt, std::nullopt, {}, {}, std::nullopt, 0.0, std::nullopt});
  expect_round_trip(SpendSummary{1.25, 30.5, 4, 90, 0.5, 2.0, {{"vorn-fast", 4, 1.25, 1.0}}});
  // The second tool row has neither id nor name, so spend that belongs to no known tool must
  // survive as well.
  expect_round_trip(SpendSummary{1.25, 30.5, 4, 90, 0.5, 2.0, {}, "2025-03-01", "2025-03",
                                 {{"codex", "Codex CLI", 1, 0.5, 4, 1.25}, {std::nullopt, std::nullopt, 0, 0.0, 1, 0.0}}});
  ActivityEntrySummary named = summary(kWhole);
  named.tool_id = "codex";
  named.tool_name = "Codex CLI";
  expect_round_trip(named);
  expect_round_trip(DiagnosticsReport{7, true, 12, true, {{"codex", true, false, kWhole, "ok"}},
                                      {{"t", "ERROR", "m"}}, kWhole});
  expect_round_trip(DiagnosticsReport{0, false, std::nullopt, std::nullopt, {}, {}, kWhole});
  expect_round_trip(RoutingPreviewRequest{"hi", std::nullopt, "vorn-fast"});
  expect_round_trip(RoutingPreview{"vorn-fast", "claude-haiku-4-5", std::nullopt, 0.5, std::nullopt, "r", true});
  expect_round_trip(std::vector<NotificationEntry>{{"n1", NotificationKind::SavingsMilestone, "t", "b", kWhole, false,
                                                    "vorn://x"}});
  expect_round_trip(AckAllResult{3});
  expect_round_trip(IpcError{IpcErrorCode::Busy, "resource busy: x"});
}

TEST(IpcRecords, TimesFloatsAndNullsKeepTheDaemonsForm) {
  struct Row {
    const char* name;
    const char* ts;
    const char* written;
  };
  // The fraction comes back with 0, 3, 6 or 9 digits, as many as the value needs: 123 microseconds
  // give ".000123" and 7 nanoseconds ".000000007". An offset is converted to UTC, so 11:30 at
  // +02:00 becomes 09:30Z.
  const Row rows[] = {
      {"no fraction", "2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z"},
      {"milliseconds", "2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00.250Z"},
      {"microseconds", "2025-03-01T09:30:00.000123Z", "2025-03-01T09:30:00.000123Z"},
      {"nanoseconds", "2025-03-01T09:30:00.000000007Z", "2025-03-01T09:30:00.000000007Z"},
      {"other offset", "2025-03-01T11:30:00+02:00", "2025-03-01T09:30:00Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = std::string(R"({"id":"n","kind":"info","title":"t","body":"b",)") +
                             R"("created_at":")" + row.ts + R"(","read":true})";
    // The input has no deep_link, yet the output gains one as null: absent optionals are written
    // out here, not skipped.
    EXPECT_EQ(rewritten<NotificationEntry>(text),
              std::string(R"({"id":"n","kind":"info","title":"t","body":"b","created_at":")") + row.written +
                  R"(","read":true,"deep_link":null})");
  }

  const std::string slice_zero = R"({"tier":"t","count":0,"spend_usd":0.0,"fraction":0.0})";
  EXPECT_EQ(rewritten<TierSlice>(slice_zero), slice_zero);
  // A float member may be null, which stands for a number JSON cannot express.
  const std::string slice_null = R"({"tier":"t","count":0,"spend_usd":null,"fraction":0.0125})";
  EXPECT_EQ(rewritten<TierSlice>(slice_null), slice_null);
  auto read = read_json<TierSlice>(slice_null);
  ASSERT_TRUE(read);
  // The matching text alone would not show what null was read as, so the value itself is examined.
  // NaN is unequal even to itself, hence isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(read->spend_usd));
}

TEST(IpcRecords, ReadsLeniently) {
  struct Row {
    const char* name;
    // Holds the result of reading and rewriting, not the input. That work happens while the table
    // is built, before any row name is in scope, so a failed read is identified by the input text
    // in its message.
    std::string text;
    std::string written;
  };
  const auto tool = [](std::string_view text) { return rewritten<std::vector<ToolWiring>>(text); };
  // Expected texts follow the record's own member order whatever order the input used, and
  // defaults are spelled out. In the activity detail row the integer 0 is accepted for cost_usd
  // and comes back as 0.0.
  const Row rows[] = {
      {"members in any order, unknown members dropped",
       tool(R"([{"status":"routed","x":[1,{"y":2}],"id":"codex","receipt":null,"descriptor":)"
            R"({"extra_paths":["/e"],"config_path":"/c","name":"Codex","id":"codex","z":null}}])"),
       R"([{"descriptor":{"id":"codex","name":"Codex","version":null,"config_path":"/c","extra_paths":["/e"]},)"
       R"("id":"codex","status":"routed","receipt":null}])"},
      {"absent optionals and extra_paths",
       tool(R"([{"id":"zed","status":"unconfigured","descriptor":{"id":"zed","name":"Zed","config_path":"/c"}}])"),
       R"([{"descriptor":{"id":"zed","name":"Zed","version":null,"config_path":"/c","extra_paths":[]},)"
       R"("id":"zed","status":"unconfigured","receipt":null}])"},
      {"rollback_failures defaults to empty",
       rewritten<ConnectBatchResult>(R"({"installed":[],"rolled_back":["a"],"preflight_path":"/p"})"),
       R"({"installed":[],"failed":null,"rolled_back":["a"],"rollback_failures":[],"preflight_path":"/p"})"},
      {"paused defaults to false",
       rewritten<DaemonStatus>(R"({"ipc_version":"1.0","daemon_version":"0.3.5","uptime_secs":1,)"
                               R"("api_key_configured":false,"upstream_base":"u","listen_port":65535,)"
                               R"("proxy_state":"stopped"})"),
       R"({"ipc_version":"1.0","daemon_version":"0.3.5","uptime_secs":1,"api_key_configured":false,)"
       R"("upstream_base":"u","listen_port":65535,"proxy_state":"stopped","paused":false})"},
      {"activity detail without rationale and baseline",
       rewritten<ActivityDetail>(R"({"entry":{"summary":{"id":"i","model_used":"m","tier_used":"t","cost_usd":0,)"
                                 R"("latency_ms":1,"ts":"2025-03-01T09:30:00Z"},"tokens_in":1,"tokens_out":2,)"
                                 R"("status_code":200},"engines_applied":[],"candidates_considered":[],)"
                                 R"("cost_vs_flagship_usd":0.5})"),
       R"({"entry":{"summary":{"id":"i","tool_id":null,"model_used":"m","tier_used":"t","cost_usd":0.0,)"
       R"("latency_ms":1,"ts":"2025-03-01T09:30:00Z"},"tokens_in":1,"tokens_out":2,"status_code":200,)"
       R"("error_message":null},"classifier_category":null,"classifier_confidence":null,"engines_applied":[],)"
       R"("candidates_considered":[],"rationale":null,"cost_vs_flagship_usd":0.5,"baseline_flagship_model":null})"},
      {"trailing JSON white space", rewritten<AckAllResult>("{\"acknowledged\":3} \t\r\n"), R"({"acknowledged":3})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.written);
  }
}

TEST(IpcRecords, RefusesWhatDoesNotFit) {
  // Left open on purpose: it ends in a comma and lacks uptime_secs and listen_port, so each row's
  // tail supplies those and the closing brace.
  const std::string status_head = R"({"ipc_version":"1.0","daemon_version":"v","api_key_configured":true,)"
                                  R"("upstream_base":"u","proxy_state":"running",)";
  const std::string tool_row = R"({"id":"a","status":"routed"})";
  struct Row {
    const char* name;
    // Kept as a function so that the read runs inside the loop, under the row's name.
    std::function<bool()> reads;
  };
  const auto status_with = [&](std::string tail) {
    // The joined text is captured by value because the row runs after this call has returned and
    // tail is gone.
    return [text = status_head + tail] { return read_json<DaemonStatus>(text).has_value(); };
  };
  const auto tools = [](std::string text) {
    return [text] { return read_json<std::vector<ToolWiring>>(text).has_value(); };
  };
  // The first row must succeed, which shows that the shared head is sound and that the refusals
  // below come from their tails. Several rows sit one step past a limit, such as 65536 for 16 bits
  // and 4294967296 for 32. A list with one bad element is refused whole, not shortened.
  const Row rows[] = {
      {"the good status", status_with(R"("uptime_secs":1,"listen_port":1})")},
      {"duplicate member", status_with(R"("uptime_secs":1,"listen_port":1,"uptime_secs":2})")},
      {"null in a required member", status_with(R"("uptime_secs":null,"listen_port":1})")},
      {"null paused", status_with(R"("uptime_secs":1,"listen_port":1,"paused":null})")},
      {"65536 in a u16", status_with(R"("uptime_secs":1,"listen_port":65536})")},
      {"12.0 in an integer", status_with(R"("uptime_secs":12.0,"listen_port":1})")},
      {"-1 in an integer", status_with(R"("uptime_secs":-1,"listen_port":1})")},
      {"Routed", tools(R"([{"id":"a","status":"Routed"}])")},
      {"one bad list element", tools("[" + tool_row + R"(,{"id":"b"}])")},
      {"trailing value", tools("[" + tool_row + "] []")},
      {"2^32 in a u32", [] { return read_json<AckAllResult>(R"({"acknowledged":4294967296})").has_value(); }},
      {"failed as an array",
       [] {
         // The list's element would be a fitting failure on its own, and the other required
         // members are present, so only the array around it can cause the refusal.
         return read_json<ConnectBatchResult>(
                    R"({"installed":[],"failed":[{"tool":"a","reason":"r"}],"rolled_back":[],"preflight_path":"/p"})")
             .has_value();
       }},
      {"null backup_dir",
       [] {
         return read_json<InstallReceipt>(R"({"tool":"a","managed_hash":"h","config_path":"/c","backup_dir":null,)"
                                          R"("proxy_base":"p","installed_at":"2025-03-01T09:30:00Z"})")
             .has_value();
       }},
      {"null extra_paths",
       [] {
         // Leaving extra_paths out is accepted and gives an empty list, but an explicit null is
         // not. The same distinction holds for paused in the status rows.
         return read_json<ToolDescriptor>(R"({"id":"a","name":"A","config_path":"/c","extra_paths":null})").has_value();
       }},
      {"unknown error code", [] { return read_json<IpcError>(R"({"code":"nope","message":"m"})").has_value(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Success is expected by row name, so renaming the good row means changing this string too.
    // The string_view makes this a comparison of characters, not of pointers.
    EXPECT_EQ(row.reads(), std::string_view(row.name) == "the good status");
  }
}

}  // namespace
}  // namespace vorn::ipc
