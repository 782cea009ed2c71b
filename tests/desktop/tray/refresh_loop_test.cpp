// The refresh loop's timing, warnings and faults against the real daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

#include "tests/desktop/tray/loop_fixture.hpp"

namespace vorn::desktop::tray {
namespace {

constexpr char kOffline[] = "warning vorn_desktop: menu refresh failed — daemon offline";
constexpr char kPanicked[] = "error vorn_desktop: tray refresh loop iteration panicked";

using RefreshLoop = LoopFixture;

TEST_F(RefreshLoop, WaitsFollowEachFetchAndWarnOncePerOutage) {
  // Down from the start: no warning, the offline menu, 30 s.
  start_loop();
  run_iterations(1);
  ASSERT_TRUE(indicator.current);
  EXPECT_EQ(indicator.current->tree.size(), 7u);
  EXPECT_TRUE(state->refreshed_once);

  start_daemon();
  run_iterations(3);
  ASSERT_TRUE(state->latest);
  EXPECT_EQ(indicator.current->tree[0].id, "tray.header");

  stop_daemon();
  run_iterations(5);
  EXPECT_EQ(logs.count(kOffline), 1u) << testing::PrintToString(logs.lines());
  EXPECT_EQ(indicator.current->tree[3].id, "tray.offline.stale");

  start_daemon();
  run_iterations(6);
  stop_daemon();
  run_iterations(7);
  EXPECT_EQ(gaps(), (std::vector<long>{30'000, 3'000, 3'000, 30'000, 30'000, 3'000}));
  EXPECT_EQ(logs.count(kOffline), 2u);
  EXPECT_EQ(logs.count("error=internal: "), 2u);
}

TEST_F(RefreshLoop, ADaemonThisRunStartedIsAskedAgainSoonUntilItFirstAnswers) {
  start_loop(calls(), TrayRefreshLoop::Daemon::StartedByThisRun);
  run_iterations(9);
  EXPECT_FALSE(state->latest);
  start_daemon();
  run_iterations(11);
  ASSERT_TRUE(state->latest);
  // Gone later: the daemon is no longer known to be coming.
  stop_daemon();
  run_iterations(13);
  EXPECT_EQ(gaps(), (std::vector<long>{250, 500, 1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000, 3'000, 3'000,
                                       30'000}));
  EXPECT_EQ(logs.count(kOffline), 1u);
}

TEST_F(RefreshLoop, WakesDuringAFetchGiveOneIterationAtOnce) {
  start_daemon();
  for (int wakes : {1, 3}) {
    SCOPED_TRACE(wakes);
    const std::size_t before = started();
    on_next_fetch([&, wakes] {
      for (int i = 0; i < wakes; ++i) post_wake();
    });
    if (before == 0) {
      start_loop();
    } else {
      scheduler.run_next();
    }
    run_iterations(before + 3);
    const auto all = gaps();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], 0);
    EXPECT_EQ(all.back(), 3'000);
  }
}

// The settings are read with every view model the daemon gives, so a tier
// changed elsewhere (a window, another program) shows at the next tick on
// any tray, a legacy one included, which never says its menu is about to
// show. A failed read keeps the tiers shown; no read while the daemon is
// away. The tiers' labels are the daemon's, read with the first view model
// and again once it is back.
TEST_F(RefreshLoop, TheSettingsAreReadWithEveryFetch) {
  testkit::write_file(home.home() / ".codex" / "config.toml", "model = \"gpt-5\"\n");
  start_daemon();
  ASSERT_TRUE(state->ipc.connect_tool("codex"));
  std::atomic<int> reads = 0;
  std::atomic<bool> refuse = false;
  RefreshCalls counted = calls();
  counted.fetch_settings = [&reads, &refuse, fetch = counted.fetch_settings]() -> client::IpcResult<ipc::Settings> {
    ++reads;
    if (refuse) return std::unexpected(ipc::IpcError::internal("refused"));
    return fetch();
  };
  // A daemon that names one tier otherwise: the menu says what it answers.
  std::atomic<int> tier_reads = 0;
  counted.fetch_tiers = [&tier_reads, fetch = counted.fetch_tiers] {
    ++tier_reads;
    auto tiers = fetch();
    if (tiers) std::ranges::find(*tiers, "vorn-standard", &ipc::TierInfo::id)->label = "Cruise";
    return tiers;
  };
  const auto tier_title = [&] {
    for (const MenuEntry& entry : indicator.current->tree) {
      if (entry.id == "tray.tiermenu.codex") return entry.text;
    }
    return std::string("<no submenu>");
  };
  const auto tick = [&] { run_iterations(started() + 1); };

  start_loop(std::move(counted));
  run_iterations(3);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(tier_reads, 1);
  EXPECT_EQ(tier_title(), "    Tier · Pathfinder ▾");

  // Changed elsewhere: shown at the next tick, with no one asking.
  ASSERT_TRUE(state->ipc.change_settings({.default_tier = std::optional<std::string>("vorn-standard")}));
  tick();
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(tier_title(), "    Tier · Cruise ▾");

  // A failed read keeps what was shown.
  refuse = true;
  tick();
  EXPECT_EQ(reads, 5);
  EXPECT_EQ(tier_title(), "    Tier · Cruise ▾");
  refuse = false;

  // Away: nothing read; back: read with the first answer.
  ASSERT_TRUE(state->ipc.change_settings({.tool_tier_overrides = {{"codex", "vorn-fast"}}}));
  stop_daemon();
  tick();
  EXPECT_EQ(reads, 5);
  start_daemon();
  tick();
  tick();
  EXPECT_EQ(tier_title(), "    Tier · Quick Track ▾");
  EXPECT_EQ(tier_reads, 2);
}

TEST_F(RefreshLoop, AFaultPausesFiveSecondsAndKeepsTheSnapshot) {
  struct Row {
    const char* name;
    bool in_fetch;
  };
  start_daemon();
  for (const Row& row : {Row{"throw in the fetch", true}, Row{"throw in the rebuild", false}}) {
    SCOPED_TRACE(row.name);
    reset_loop();
    const std::size_t errors_before = logs.count(kPanicked);
    if (row.in_fetch) {
      start_loop();
      run_iterations(1);
      ASSERT_TRUE(state->latest);
      on_next_fetch([&] {
        post_wake();
        throw std::runtime_error("injected");
      });
    } else {
      // The first iteration always builds a menu; the snapshot is stored
      // before.
      on_next_fetch([&] { post_wake(); });
      indicator.on_build = [&] {
        indicator.on_build = nullptr;
        throw std::runtime_error("injected");
      };
      start_loop();
      run_iterations(1);
    }
    run_iterations(3);
    ASSERT_TRUE(state->latest) << "the stored snapshot stays";
    EXPECT_EQ(logs.count(kPanicked), errors_before + 1);
    // +5 s although a wake was pending; that wake then ends the next wait.
    const auto all = gaps();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], 5'000);
    EXPECT_EQ(all.back(), 0);
  }
}

}  // namespace
}  // namespace vorn::desktop::tray
