/*
 * Checks the diagnostics report: how it is put together, how long it is cached, and which parts
 * are read anew at each request. A fake probe stands in for the upstream and a fake clock for
 * time, so latency, ages and timestamps are exact and no test has to wait. The fixture builds a
 * daemon state around a fake manifest store, and the tests call the handlers directly as
 * coroutines, without a server. Reports are compared as parsed JSON, so the field names and nulls
 * a client sees are covered too.
 */
#include <atomic>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/api/diagnostics_handlers.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/logging/logging.hpp"
#include "tests/api/run_awaitable.hpp"
#include "tests/api/scripted_wiring.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/fake_manifest_store.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

using namespace std::chrono_literals;
using connectors::ToolStatus;
using nlohmann::json;
using namespace testing;

template <class T>
T run(asio::awaitable<T> work) {
  return testing::run_awaitable(std::move(work));
}

// A probe that answers as told and counts its calls.
struct FakeProbe {
  std::optional<std::uint32_t> latency;
  // Shared pointers, because probe() hands out a copy of this struct: the counter and the URL
  // written by that copy are still seen through the test's own object.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::string> last_url = std::make_shared<std::string>();

  HealthProbe probe() const {
    // The captured copy lives in the closure, not in the coroutine, so the closure has to outlive
    // the awaitable. In the tests run() finishes within the same full expression that made the
    // probe.
    return [*this](std::string url) -> asio::awaitable<std::optional<std::uint32_t>> {
      ++*calls;
      *last_url = std::move(url);
      co_return latency;
    };
  }
};

class Diagnostics : public ::testing::Test {
 protected:
  Diagnostics() {
    auto store = std::make_unique<testkit::FakeManifestStore>(home.vorn() / "backups");
    // Kept before the store is moved into the state, which owns it from then on; tests use this
    // pointer to change the manifest or make a load fail.
    store_ = store.get();
    state = DaemonState::create(ProxyConfig{"https://upstream.test//", "", 7878}, std::move(store), LogRing::create(),
                                std::string(64, 'a'));
    clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2025, 6, 15, 12));
    state.clock = clock;
    // No tools are registered by default; the test of the health rows puts in its own registry.
    state.connectors = scripted_tools({}, "/nowhere").registry;
  }
  json report(const ipc::DiagnosticsReport& r) { return json::parse(write_json_answer(r).body()); }

  testkit::ScratchHome home;
  testkit::FakeManifestStore* store_ = nullptr;
  DaemonState state;
  std::shared_ptr<testkit::FakeClock> clock;
};

TEST_F(Diagnostics, ProbeOutcomeAndUptime) {
  // The clock starts at 12:00:00, so 90 seconds later generated_at has to read 12:01:30.
  clock->advance(90s);
  FakeProbe answered{17};
  const json r = report(run(collect_diagnostics(state, answered.probe())));
  // The configured base ends in two slashes; both go before "/health" is added.
  EXPECT_EQ(*answered.last_url, "https://upstream.test/health");
  EXPECT_EQ(r["upstream_reachable"], true);
  EXPECT_EQ(r["upstream_latency_ms"], 17);
  EXPECT_EQ(r["upstream_tls_valid"], true);
  EXPECT_GE(r["daemon_uptime_secs"].get<std::uint64_t>(), 90u);
  EXPECT_EQ(r["generated_at"], "2025-06-15T12:01:30Z");

  // Without an answer nothing is known about the certificate, so TLS is null rather than false.
  FakeProbe silent{std::nullopt};
  const json none = report(run(collect_diagnostics(state, silent.probe())));
  EXPECT_EQ(none["upstream_reachable"], false);
  EXPECT_EQ(none["upstream_latency_ms"], nullptr);
  EXPECT_EQ(none["upstream_tls_valid"], nullptr);

  state.proxy_config->write([](ProxyConfig& c) { c.upstream_base = "http://127.0.0.1:9"; });
  EXPECT_EQ(report(run(collect_diagnostics(state, answered.probe())))["upstream_tls_valid"], false);
  state.proxy_config->write([](ProxyConfig& c) { c.upstream_base = "HTTPS://upstream.test"; });
  EXPECT_EQ(report(run(collect_diagnostics(state, answered.probe())))["upstream_tls_valid"], false);
}

TEST_F(Diagnostics, CacheIsFreshFor59WholeSeconds) {
  DiagnosticsCache cache;
  // The time is passed in by hand, so ages are exact. Age counts in whole seconds: 59.999 s is cut
  // to 59 and still fresh, 60 s is not.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(cache.get_fresh(t0));
  ipc::DiagnosticsReport stored;
  stored.daemon_uptime_secs = 7;
  cache.store(stored, t0);
  EXPECT_TRUE(cache.get_fresh(t0));
  EXPECT_TRUE(cache.get_fresh(t0 + 59s + 999ms));
  EXPECT_FALSE(cache.get_fresh(t0 + 60s));
  stored.daemon_uptime_secs = 8;
  // A second store replaces the report and restarts its age, so at t0 + 61 s it is 1 s old.
  cache.store(stored, t0 + 60s);
  EXPECT_EQ(cache.get_fresh(t0 + 61s)->daemon_uptime_secs, 8u);
}

TEST_F(Diagnostics, RoutesShareTheCache) {
  FakeProbe probe{5};
  auto cache = std::make_shared<DiagnosticsCache>();
  const auto get = [&] { return json::parse(run(api_diagnostics(state, cache, probe.probe())).body()); };
  // The test route always probes and stores what it got, while the plain route probes only when
  // the cached report is no longer fresh.
  const auto test = [&] { return json::parse(run(api_diagnostics_test(state, cache, probe.probe())).body()); };

  const json first = get();
  clock->advance(10s);
  // The whole report is equal, generated_at included, although the clock moved on 10 s: it came
  // from the cache.
  EXPECT_EQ(get(), first);
  EXPECT_EQ(*probe.calls, 1);

  clock->advance(5s);
  const json tested = test();  // stored at 15 s
  EXPECT_EQ(*probe.calls, 2);
  EXPECT_NE(tested["generated_at"], first["generated_at"]);
  // Now at 74 s. The first report would have expired at 60 s, so a hit here can only be the one
  // stored at 15 s, aged 59 s. One second later it is 60 s old and a third probe follows.
  clock->advance(59s);
  EXPECT_EQ(get(), tested);
  EXPECT_EQ(*probe.calls, 2);
  clock->advance(1s);
  EXPECT_NE(get()["generated_at"], tested["generated_at"]);
  EXPECT_EQ(*probe.calls, 3);
}

// A report answered from the cache still says what the history says now:
// its problem, and the errors recorded since (the data plane's own among
// them), beside the log's, oldest first.
TEST_F(Diagnostics, TheHistorysStateIsReadAtEachRequest) {
  FakeProbe probe{5};
  auto cache = std::make_shared<DiagnosticsCache>();
  const auto get = [&](const DaemonState& s) {
    return json::parse(run(api_diagnostics(s, cache, probe.probe())).body());
  };
  // Only this copy gets the history with a problem. Both states go through the same cache, so a
  // problem kept inside the cached report would wrongly show up for the plain state too.
  DaemonState full = state;
  full.history = history::History::in_memory("database or disk is full");
  EXPECT_EQ(get(full)["history_problem"], "history not saved: database or disk is full");
  EXPECT_EQ(get(state)["history_problem"], nullptr);
  EXPECT_EQ(get(state)["recent_errors"], json::array());

  state.log_ring->push(make_log_line(spdlog::level::err, "from the log", testkit::utc_at(2025, 6, 15, 12)));
  ActivityRecord refused;
  refused.id = "R1";
  refused.tool_id = "codex";
  // One second after the log line, which fixes the expected order of the two errors.
  refused.ts = testkit::utc_at(2025, 6, 15, 12, 0, 1);
  refused.status_code = 402;
  refused.error_message = "Daily cost cap reached: $1.00 spent today against the $1.00 cap.";
  state.activity->record(refused);
  // A successful request recorded beside the refused one; it must not be listed, hence two errors
  // and not three.
  ActivityRecord fine = refused;
  fine.id = "R2";
  fine.status_code = 200;
  fine.error_message.reset();
  state.activity->record(fine);
  const json errors = get(state)["recent_errors"];
  ASSERT_EQ(errors.size(), 2u) << errors;
  EXPECT_EQ(errors[0]["message"], "from the log");
  EXPECT_EQ(errors[1]["level"], "ERROR");
  EXPECT_EQ(errors[1]["message"],
            "codex request answered 402: Daily cost cap reached: $1.00 spent today against the $1.00 cap.");
  EXPECT_EQ(*probe.calls, 1);  // all from the one cached probe
}

// The number gives both the id and the second: 3 becomes "T3" at 11:00:03, so a higher number is a
// newer request.
ActivityRecord for_tool(int n, std::string tool, std::uint16_t status,
                        std::optional<std::string> error = std::nullopt) {
  ActivityRecord r;
  r.id = "T" + std::to_string(n);
  r.tool_id = std::move(tool);
  r.ts = testkit::utc_at(2025, 6, 15, 11, 0, n);
  r.status_code = status;
  r.error_message = std::move(error);
  return r;
}

TEST_F(Diagnostics, OneHealthRowPerRegisteredTool) {
  // Registered out of order on purpose of the check below, where the rows come sorted by tool id.
  const ScriptedTools tools = scripted_tools({"zed", "codex", "aider", "cline", "cursor"}, home.home());
  state.connectors = tools.registry;
  script_status(tools["zed"], store_->manifest, ipc::ToolStatus::Routed);
  script_status(tools["codex"], store_->manifest, ipc::ToolStatus::Drifted);
  script_status(tools["aider"], store_->manifest, ipc::ToolStatus::Routed);
  // A tool whose status cannot be read keeps its row and counts as not wired, whatever its
  // scripted status.
  tools["aider"].fail_at = FailAt::Status;
  script_status(tools["cline"], store_->manifest, ipc::ToolStatus::Orphaned);
  tools["cline"].installed = false;
  script_status(tools["cursor"], store_->manifest, ipc::ToolStatus::Disconnected);
  state.activity->record(for_tool(1, "zed", 200));
  state.activity->record(for_tool(2, "codex", 200));
  // Newer than the 200 before it, so codex shows this outcome. With a message the row quotes it;
  // cursor's 429 has none and becomes "error: status 429".
  state.activity->record(for_tool(3, "codex", 502, "bad gateway"));
  state.activity->record(for_tool(4, "cursor", 429));
  // A record without a tool id must not add a row or change one.
  ActivityRecord plane = for_tool(5, "", 500);
  plane.tool_id.reset();
  state.activity->record(plane);

  const json rows = report(run(collect_diagnostics(state, FakeProbe{}.probe())))["tools_health"];
  // Key order inside a row does not matter to this comparison, but the order of the rows does.
  EXPECT_EQ(rows, json::parse(R"([
    {"tool":"aider","wired":false,"drift_detected":false,"last_request_ts":null,"last_request_outcome":null,
     "name":"Scripted","installed":true},
    {"tool":"cline","wired":false,"drift_detected":false,"last_request_ts":null,"last_request_outcome":null,
     "name":"Scripted","installed":false},
    {"tool":"codex","wired":true,"drift_detected":true,"last_request_ts":"2025-06-15T11:00:03Z",
     "last_request_outcome":"error: bad gateway","name":"Scripted","installed":true},
    {"tool":"cursor","wired":false,"drift_detected":false,"last_request_ts":"2025-06-15T11:00:04Z",
     "last_request_outcome":"error: status 429","name":"Scripted","installed":true},
    {"tool":"zed","wired":true,"drift_detected":false,"last_request_ts":"2025-06-15T11:00:01Z",
     "last_request_outcome":"ok","name":"Scripted","installed":true}])"));

  // A manifest that fails to load empties the tool rows only; the probe's result is still
  // reported.
  store_->fail_load = core::CoreError::json({"bad", 1, 1});
  const json broken = report(run(collect_diagnostics(state, FakeProbe{3}.probe())));
  EXPECT_EQ(broken["tools_health"], json::array());
  EXPECT_EQ(broken["upstream_reachable"], true);
}

TEST_F(Diagnostics, RecentErrorsAreTheNewest20AmongTheNewest500Lines) {
  LogRing ring;
  // With 470 lines of noise and 30 errors this makes 501 lines, so this one falls outside the
  // newest 500. Of e0 to e29 the last 20 remain, e10 to e29, oldest first.
  ring.push({"t", "ERROR", "too old"});
  for (int i = 0; i < 470; ++i) ring.push({"t", i % 2 ? "INFO" : "WARN", "noise"});
  for (int i = 0; i < 30; ++i) ring.push({"t", "ERROR", "e" + std::to_string(i)});
  const auto errors = recent_error_lines(ring);
  ASSERT_EQ(errors.size(), 20u);
  EXPECT_EQ(errors.front().message, "e10");
  EXPECT_EQ(errors.back().message, "e29");

  LogRing few;
  few.push({"t", "ERROR", "a"});
  few.push({"t", "WARN", "b"});
  // The level is matched exactly: lowercase "error" is left out just as WARN is.
  few.push({"t", "error", "c"});
  few.push({"t", "ERROR", "d"});
  const auto kept = recent_error_lines(few);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].message, "a");
  EXPECT_EQ(kept[1].message, "d");
}

}  // namespace
}  // namespace vorn::daemon::api
