// Tray clicks: what each id calls, where windows open, and when the refresh
// loop is woken, against the real daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/build_config.hpp"
#include "desktop/tray/tray_actions.hpp"
#include "tests/desktop/kit/fake_app.hpp"
#include "tests/desktop/kit/fake_daemon_service.hpp"
#include "tests/desktop/tray/loop_fixture.hpp"

namespace vorn::desktop::tray {
namespace {

// Stands in for the browser and keeps the addresses in the order they were asked for.
class RecordingOpener final : public auth::UrlOpener {
 public:
  // The address is recorded before `failure` is looked at, so a refused open shows up in `opened`
  // too. An empty `failure` means success.
  std::expected<void, std::string> open(std::string_view address) override {
    opened.emplace_back(address);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
  }
  std::vector<std::string> opened;
  std::string failure;
};

// Sets just the id and the status, the two members that decide what a click on a tool does in
// these tests; the rest stay at their defaults.
ipc::ToolWiring tool_row(std::string id, ipc::ToolStatus status) {
  ipc::ToolWiring wiring;
  wiring.id = std::move(id);
  wiring.status = status;
  return wiring;
}

// Joins the real daemon of the loop fixture to recording fakes for windows, service and browser.
// The tests drive it through `click`, which returns whether the loop was woken, and then read what
// the fakes and the log collected.
class TrayActionsTest : public LoopFixture {
 protected:
  // Clicks `id` with `snapshot` as the last fetch and lets the action run:
  // until it woke the loop, when `wakes`; until the app has `app_calls` more
  // calls, when it should have any; else a short while.
  bool click(const std::string& id, std::optional<ipc::MenuViewModel> snapshot, bool wakes,
             std::size_t app_calls = 0) {
    // Replaced on each click, also by nothing, so a snapshot from an earlier click can't decide
    // this one.
    state->latest = std::move(snapshot);
    bool woken = false;
    // Armed before the click, so a wake that comes while the event is still being handled is not
    // missed.
    state->refresh.wait([&] { woken = true; });
    // The fake app's calls add up over a test, so the wait below counts from here.
    const std::size_t calls_before = app.calls().size();
    actions.on_tray_menu_event(id);
    if (wakes) {
      pump_until([&] { return woken; });
    } else if (app_calls > 0) {
      pump_until([&] { return app.calls().size() >= calls_before + app_calls; });
    } else {
      // With nothing to wait for, the loop is pumped for 200 ms, which gives an unwanted wake or
      // window time to show up.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }
    // The callback refers to the local `woken`, so the wait has to end before this method returns.
    state->refresh.end_wait();
    return woken;
  }

  testkit::FakeApp app;
  testkit::FakeDaemonService daemon;
  RecordingOpener opener;
  // `app` fills two parameters, so what the actions ask of either lands in the one list
  // `app.calls()`. This member stays last because it is built from the ones above it.
  TrayActions actions{app, app, runner, daemon, state, opener, std::string(core::build::kWebBase)};
};

TEST_F(TrayActionsTest, EachIdCallsItsActionAndWakesOnlyAfterDaemonChanges) {
  // Written before the daemon starts; the codex row below has to end with this tool routed.
  testkit::write_file(home.home() / ".codex" / "config.toml", "model = \"gpt-5\"\n");
  start_daemon();
  // The tier choices the menu offers are the daemon's, read as the loop reads them.
  auto tiers = state->ipc.list_tiers();
  ASSERT_TRUE(tiers);
  // The tier rows depend on this list: `vorn-fast` gets set, while `vorn-next` ends in "no tier to
  // set" without waking the loop.
  state->tiers = *tiers;
  ipc::MenuViewModel running;
  // One tool for each outcome of a tool click: Unconfigured and Routed wake the loop, Drifted
  // opens the drift window, and Orphaned does nothing.
  running.tools = {tool_row("codex", ipc::ToolStatus::Unconfigured), tool_row("zed", ipc::ToolStatus::Drifted),
                   tool_row("ghost", ipc::ToolStatus::Orphaned), tool_row("goose", ipc::ToolStatus::Routed)};
  ipc::MenuViewModel stopped = running;
  stopped.status.proxy_state = ipc::ProxyState::Stopped;
  // The inspector's entry then shows 🔔 2.
  ipc::MenuViewModel unread = running;
  unread.unread_notifications = 2;

  // `wakes` and the size of `app_calls` also choose how `click` waits, so a wrong row can fail by
  // waiting in vain as well as by comparing.
  struct Row {
    const char* id;
    std::optional<ipc::MenuViewModel> snapshot;
    bool wakes;
    std::vector<std::string> app_calls;
    const char* log;  // a line that must appear, if any
  };
  // The rows share one daemon, so their order counts. The first header click sees a running proxy
  // and stops it; the second has no snapshot and starts it. Swapped, they would leave the proxy
  // stopped and fail the check after the loop. A tier id is split at the first dot after the tool:
  // `tray.tier.a.b.c` gives tool `a` and tier `b.c`, while `tray.tier.codex` has no such dot and
  // is malformed.
  const Row rows[] = {
      {"tray.header", running, true, {}, nullptr},
      {"tray.header", std::nullopt, true, {}, nullptr},
      {"tray.detect", running, true, {}, nullptr},
      {"tray.tool.codex", running, true, {}, nullptr},
      {"tray.tool.goose", running, true, {}, nullptr},
      {"tray.tool.zed", running, false, {"open_window(drift, zed)"}, nullptr},
      {"tray.tool.ghost", running, false, {}, nullptr},
      {"tray.tool.nobody", running, false, {}, nullptr},
      {"tray.tool.codex", std::nullopt, false, {}, nullptr},
      {"tray.tool.", running, false, {}, nullptr},
      {"tray.account", running, false, {"open_window(shell)"}, nullptr},
      {"tray.today", running, false, {"open_window(shell, activity)"}, nullptr},
      {"tray.inspector", running, false, {"open_window(shell, activity)"}, nullptr},
      {"tray.inspector", unread, false, {"open_window(shell, activity/notifications)"}, nullptr},
      {"tray.today", unread, false, {"open_window(shell, activity)"}, nullptr},
      {"tray.connected_tools", running, false, {"open_window(shell, tools)"}, nullptr},
      {"tray.diagnostics", running, false, {"open_window(shell, diagnostics)"}, nullptr},
      {"tray.settings", running, false, {"open_window(shell, settings)"}, nullptr},
      {"tray.cap", running, false, {"open_window(shell, settings)"}, nullptr},
      {"tray.logs", running, false, {"open_window(shell, logs)"}, nullptr},
      {"tray.tier.codex.vorn-fast", running, true, {},
       "info vorn_desktop::tray: tier override set tool=codex tier=vorn-fast"},
      {"tray.tier.goose.vorn-reasoning", running, true, {}, "tier override set tool=goose tier=vorn-reasoning"},
      // The daemon refuses a tool it has no connector for; the menu is read again all the same.
      {"tray.tier.nobody.vorn-standard", running, true, {},
       "warning vorn_desktop::tray: tier override failed error=bad_request: invalid settings: "},
      {"tray.tier.codex.pinned", running, false, {},
       "warning vorn_desktop::tray: no tier to set for this choice tool=codex tier=pinned"},
      {"tray.tier.a.b.c", running, false, {}, "no tier to set for this choice tool=a tier=b.c"},
      {"tray.tier.codex.vorn-next", running, false, {}, "no tier to set for this choice tool=codex tier=vorn-next"},
      {"tray.tier.codex", running, false, {}, "warning vorn_desktop::tray: malformed tier override id id=codex"},
      {"tray.activity", running, false, {}, nullptr},
      {"tray.offline", running, false, {}, nullptr},
      {"tray.offline.hint", std::nullopt, false, {}, nullptr},
      {"tray.offline.start_again", std::nullopt, false, {}, nullptr},
      {"", running, false, {}, nullptr},
      {"tray.quit", running, false, {"exit(0)"}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("id ") + r.id);
    const std::size_t calls_before = app.calls().size();
    EXPECT_EQ(click(r.id, r.snapshot, r.wakes, r.app_calls.size()), r.wakes);
    auto calls = app.calls();
    // Drops the calls of earlier rows. What remains must match exactly, so an extra window fails
    // the row just as a missing one does.
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(calls_before));
    EXPECT_EQ(calls, r.app_calls);
    if (r.log != nullptr) {
      // The action logs from the task runner, after the click returned.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Looks every 10 ms. A line that never comes ends the loop at the limit, and the expectation
      // below then fails and prints the whole log.
      while (logs.count(r.log) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // The log also adds up over the rows, so each text has to be specific enough to match one
      // line of the whole run.
      EXPECT_EQ(logs.count(r.log), 1u) << testing::PrintToString(logs.lines());
    }
  }

  // The daemon saw the header toggles and the connect.
  EXPECT_EQ(state->ipc.status()->proxy_state, ipc::ProxyState::Running);  // stopped, then started again
  const auto tools = state->ipc.list_tools();
  ASSERT_TRUE(tools);
  // Asks the daemon's own list; the `running` snapshot still calls codex unconfigured.
  EXPECT_TRUE(std::ranges::any_of(*tools, [](const auto& t) {
    return t.id == "codex" && t.status == ipc::ToolStatus::Routed;
  }));
  // Only "Start again" starts the daemon the desktop had stopped starting.
  EXPECT_EQ(daemon.started_again, 1);
  EXPECT_TRUE(opener.opened.empty());
  // The tier choices are stored as the tools' own.
  const auto settings = state->ipc.settings();
  ASSERT_TRUE(settings);
  // Exactly the two accepted choices: the refused tool `nobody` and the unknown tiers left nothing
  // behind.
  EXPECT_EQ(settings->tool_tier_overrides,
            (std::map<std::string, std::string, std::less<>>{{"codex", "vorn-fast"}, {"goose", "vorn-reasoning"}}));
  EXPECT_EQ(settings->default_tier, std::nullopt);
}

// The proxy is really stopped first, not just shown as stopped, so finding it running afterwards
// proves that the click started it.
TEST_F(TrayActionsTest, HeaderOnAStoppedProxyStarts) {
  start_daemon();
  ASSERT_TRUE(state->ipc.stop_proxy());
  ipc::MenuViewModel stopped;
  stopped.status.proxy_state = ipc::ProxyState::Stopped;
  EXPECT_TRUE(click("tray.header", stopped, true));
  EXPECT_EQ(state->ipc.status()->proxy_state, ipc::ProxyState::Running);
}

// No daemon is started here, so each call fails; the loop must be woken all the same, so that the
// menu is read again.
TEST_F(TrayActionsTest, FailedDaemonCallsStillWake) {
  // The tier has to be a known one, or the click would end before the daemon is called and wake
  // nothing.
  state->tiers = {{"vorn-reasoning", "Deep Think", "", false}};
  for (const char* id : {"tray.header", "tray.detect", "tray.tool.codex", "tray.tier.codex.vorn-reasoning"}) {
    SCOPED_TRACE(id);
    ipc::MenuViewModel snapshot;
    snapshot.tools = {tool_row("codex", ipc::ToolStatus::Unconfigured)};
    EXPECT_TRUE(click(id, snapshot, true));
  }
  // Counted without polling, so each failure has to be logged by the time its wake ends `click`.
  EXPECT_EQ(logs.count("proxy toggle failed error=internal: "), 1u);
  EXPECT_EQ(logs.count("detect_tools failed error=internal: "), 1u);
  EXPECT_EQ(logs.count("connect failed error=internal: "), 1u);
  EXPECT_EQ(logs.count("tier override failed error=internal: "), 1u);
  // Connect and tier override concern a single tool and name it; the other two failures don't.
  EXPECT_EQ(logs.count("tool=codex"), 2u);
}

// Web pages open without any snapshot, and a browser or window that fails leaves a warning in the
// log and no wake.
TEST_F(TrayActionsTest, WebPagesAndWindowFailures) {
  EXPECT_FALSE(click("tray.dashboard", std::nullopt, false));
  EXPECT_FALSE(click("tray.about", std::nullopt, false));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{std::string(core::build::kWebBase) + "/dashboard",
                                                     std::string(core::build::kWebBase) + "/about"}));
  // From here on the opener refuses, and its text has to reach the log together with the full
  // address.
  opener.failure = "no handler";
  click("tray.dashboard", std::nullopt, false);
  EXPECT_EQ(logs.count("warning vorn_desktop::tray: open_url failed error=internal: failed to open url: no handler url=" +
                       std::string(core::build::kWebBase) + "/dashboard"),
            1u)
      << testing::PrintToString(logs.lines());

  // The same window failure is worded by what was to open: the shell with its section, or the
  // drift modal with its tool.
  app.window_failure = "no display";
  ipc::MenuViewModel snapshot;
  snapshot.tools = {tool_row("zed", ipc::ToolStatus::Drifted)};
  click("tray.settings", snapshot, false);
  click("tray.tool.zed", snapshot, false);
  EXPECT_EQ(logs.count("open shell (settings) failed error=no display"), 1u);
  EXPECT_EQ(logs.count("open drift modal failed error=no display tool=zed"), 1u);
}

}  // namespace
}  // namespace vorn::desktop::tray
