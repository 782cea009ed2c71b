// The window commands as the pages call them: a page's invoke goes through
// the real bridge to the dispatcher, whose window commands act on the real
// windows; the X server shows the result.
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/local_day.hpp"
#include "daemon/activity/ulid.hpp"
#include "daemon/history/history.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "desktop/bridge/late_command_sink.hpp"
#include "desktop/commands/dispatcher.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/windows.hpp"
#include "manifest/manifest.hpp"
#include "tests/desktop/kit/fake_app.hpp"
#include "tests/desktop/kit/fake_daemon_service.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/page_script.hpp"
#include "tests/desktop/kit/webkit_data.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/desktop/web/webkit_kit.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::commands {
namespace {

using namespace std::chrono_literals;
using testkit::js;
using testkit::run_until;
using testkit::settle;
using testkit::X11Windows;

// The fixture shares one bridge across the suite and gives each test new windows and a new
// dispatcher. A page's call enters through the bridge, passes to sink_ and from there to the
// dispatcher attached in SetUp, which acts on windows_; the tests then look at both the window
// objects and the X server.
class WindowCommandsTest : public ::testing::Test {
 protected:
  // The bridge needs somewhere to send commands before a dispatcher exists, so it is built on the
  // sink and the dispatcher is attached later, per test. The process id in the folder name keeps
  // test processes running side by side out of each other's WebKit data.
  static void SetUpTestSuite() {
    data_dir_ = std::filesystem::temp_directory_path() / ("vorn-window-commands-" + std::to_string(getpid()));
    web::BridgeOptions options;
    options.data_dir = data_dir_ / "webkit";
    auto made = web::Bridge::create(sink_, std::move(options));
    ASSERT_TRUE(made) << made.error();
    bridge_ = std::move(*made);
  }
  // The bridge is destroyed before its data folder is removed, so that WebKit is not still using
  // the files.
  static void TearDownTestSuite() {
    bridge_.reset();
    testkit::remove_webkit_data(data_dir_);
  }
  void SetUp() override {
    events_.attach_pages(bridge_.get());
    // Built from the bridge and the event hub, and needed by the services below, so it comes after
    // attach_pages and before the dispatcher.
    windows_ = std::make_unique<web::Windows>(*bridge_, events_);
    // The shell page also asks for its key and updates as it loads: this
    // build's own objects answer.
    Services services{
        .app = app_,
        .windows = *windows_,
        .state = state_,
        .flow = flow_,
        .urls = std::make_shared<auth::GioUrlOpener>(),
        .files = platform::desktop_file_revealer(),
        .keys = std::make_shared<auth::ApiKeyStore>(std::make_shared<auth::SecretServiceStore>(core::build::kAppId)),
        .daemon = service_,
        .web_base = std::string(core::build::kWebBase),
        .updater_settings = [](runtime::AppHandle&) { return update::built_in_updater_settings({}); },
    };
    dispatcher_ = std::make_unique<Dispatcher>(std::move(services), tasks_);
    // Last, once the dispatcher is complete: from here on a page's calls reach this test's windows
    // and no longer the ones of the test before.
    sink_.attach(dispatcher_.get());
  }
  void TearDown() override {
    // Destroying the windows leaves work for the main loop. Running it for a moment lets them
    // leave the X server before the next test searches by the same roles.
    windows_.reset();
    settle(100ms);
  }

  // The height of the window's own header bar (no window manager runs
  // here); 0 with none.
  int header_height(const std::string& role) {
    GtkWindow* window = windows_ ? windows_->find(role) : nullptr;
    GtkWidget* bar = window ? gtk_window_get_titlebar(window) : nullptr;
    return bar ? gtk_widget_get_allocated_height(bar) : 0;
  }
  // The window shown with its page at `size`, under its header bar and
  // inside GTK's border, as wide on every side, where it has one.
  std::optional<X11Windows::Window> shown(const std::string& role, X11Windows::Size size) {
    // The last window seen, kept outside the condition so that the matching one can be returned.
    // The wait ending without a match gives nullopt, even if some window had the role.
    std::optional<X11Windows::Window> seen;
    const bool ok = run_until([&] {
      // Waits until the X server has handled what GTK sent so far; otherwise the query below could
      // see the state before the latest map or resize.
      gdk_display_sync(gdk_display_get_default());
      seen = x11_.by_role(role);
      if (!seen || !seen->viewable) return false;
      // What remains after the page's size and the header bar must be the same border in both
      // directions. With a page of 560 by 460, a 40 pixel header and a window of 580 by 520,
      // across is 20 and down is 520 - 460 - 40 = 20, which passes. Without a header bar the
      // border must be 0, so the window has exactly the page's size.
      const int across = seen->geometry.width - size.width;
      const int down = seen->geometry.height - size.height - header_height(role);
      return across == down && across >= 0 && (header_height(role) > 0 || across == 0);
    });
    return ok ? seen : std::nullopt;
  }
  // True once the X server has no window of this role. A window that is merely unmapped does not
  // count; that is what hidden looks for.
  bool gone(const std::string& role) {
    return run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      return !x11_.by_role(role).has_value();
    });
  }
  // The window must still exist but not be viewable, which is how a window kept for later differs
  // from a destroyed one.
  bool hidden(const std::string& role) {
    return run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      auto w = x11_.by_role(role);
      return w && !w->viewable;
    });
  }

  // The shell window's page, loaded with its bridge.
  WebKitWebView* shell_page() {
    // These are EXPECT and not ASSERT because the function returns a value, and gtest's fatal
    // assertions need a void function.
    EXPECT_TRUE(windows_->open_window("shell"));
    WebKitWebView* view = windows_->view("shell");
    // Loading has to end before scripts are run, or they could reach the blank page that comes
    // first; the ready state then confirms it from inside the page.
    EXPECT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_TRUE(run_until([&] { return js(view, "return document.readyState") == "complete"; }));
    return view;
  }

  // What the page's invoke settles with: {"value": …} or {"error": …}.
  static nlohmann::json invoke(WebKitWebView* view, const std::string& cmd, const nlohmann::json& args) {
    // The name and arguments go in as JSON text, which is also valid JavaScript, so quotes in them
    // are escaped. A rejected promise is caught and returned as data, which lets a test compare
    // refusals like any other answer.
    return js(view, "try { return {value: await window.__vornBridge.invoke(" + nlohmann::json(cmd).dump() + ", " +
                        args.dump() + ")}; } catch (e) { return {error: e}; }");
  }

  // Static because the bridge lives for the whole suite and keeps using this sink; a sink per test
  // would be gone by the second one.
  static inline bridge::LateCommandSink sink_;
  static inline std::filesystem::path data_dir_;
  static inline std::unique_ptr<web::Bridge> bridge_;
  testkit::FakeApp app_;
  testkit::FakeDaemonService service_;
  // Nothing is expected to listen on this port, so commands that need the daemon fail until a test
  // assigns state_.ipc to a daemon of its own.
  runtime::AppState state_{client::IpcClient({"http://127.0.0.1:9"})};
  auth::AuthFlow flow_;
  runtime::TaskRunner tasks_;
  shell::EventHub events_;
  // Members are destroyed in reverse order, so the dispatcher below goes before the state, tasks
  // and event hub above it.
  std::unique_ptr<web::Windows> windows_;
  std::unique_ptr<Dispatcher> dispatcher_;
  X11Windows x11_;
};

// The answer of a command that succeeded and has nothing to return.
const nlohmann::json kNull = {{"value", nullptr}};

TEST_F(WindowCommandsTest, APageOpensAndClosesWindowsByCommand) {
  WebKitWebView* page = shell_page();

  // The tool's id becomes part of the window's role, drift-codex, and of the page's address, which
  // is how the test finds both.
  EXPECT_EQ(invoke(page, "open_drift_modal", {{"toolId", "codex"}}), kNull);
  const auto drift = shown("drift-codex", {560, 460});
  ASSERT_TRUE(drift);
  // Read from the property on the window itself; no window manager runs here to act on it.
  EXPECT_TRUE(drift->has_state("_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(webkit_web_view_get_uri(windows_->view("drift-codex")),
            std::string("vorn-ui://app/drift/index.html?tool=codex"));

  // Called twice on purpose: the second call has to reuse the window, which the count at the end
  // of the test confirms.
  EXPECT_EQ(invoke(page, "open_logs", nlohmann::json::object()), kNull);
  EXPECT_EQ(invoke(page, "open_logs", nlohmann::json::object()), kNull);
  ASSERT_TRUE(shown("logs", {720, 480}));

  // No wizard is open yet, and closing it is still a success, not an error.
  EXPECT_EQ(invoke(page, "close_wizard", nlohmann::json::object()), kNull);
  EXPECT_EQ(invoke(page, "open_wizard", nlohmann::json::object()), kNull);
  ASSERT_TRUE(shown("wizard", {540, 560}));
  EXPECT_EQ(invoke(page, "close_wizard", nlohmann::json::object()), kNull);
  EXPECT_TRUE(gone("wizard"));
  // Closing the wizard also drops it from the window list, unlike the inspector, which is hidden
  // and kept.
  EXPECT_EQ(windows_->find("wizard"), nullptr);

  // Gives a second window, had one been asked for, time to appear before the windows are counted.
  settle();
  EXPECT_EQ(x11_.with_role("logs").size(), 1u);
  EXPECT_EQ(x11_.with_role("drift-codex").size(), 1u);
}

TEST_F(WindowCommandsTest, RefusedCallsOpenNothing) {
  WebKitWebView* page = shell_page();
  // Argument names have to match exactly: tool_id is not taken for toolId, and the error names the
  // missing key. Command names are matched by case too, as the next call shows.
  EXPECT_EQ(invoke(page, "open_drift_modal", {{"tool_id", "codex"}}),
            nlohmann::json({{"error", "invalid args 'toolId' for command 'open_drift_modal': missing required key"}}));
  EXPECT_EQ(invoke(page, "Open_logs", nlohmann::json::object()),
            nlohmann::json({{"error", "command Open_logs not found"}}));
  // Absence proves little straight after a call, so the loop runs first and a window opened late
  // would be found.
  settle();
  EXPECT_EQ(windows_->find("drift-codex"), nullptr);
  EXPECT_EQ(windows_->find("logs"), nullptr);
  EXPECT_TRUE(x11_.with_role("drift-codex").empty());
}

TEST_F(WindowCommandsTest, SettingsOpensTheShellOnItsView) {
  // Shared with the callback, so the storage stays valid even if the answer comes after the test
  // has given up waiting. It is empty until an answer arrives.
  const auto reply = std::make_shared<std::optional<std::string>>();
  ASSERT_TRUE(dispatcher_->invoke("tray", "open_settings", nlohmann::json::object(),
                                  bridge::Responder("open_settings", [reply](std::string text) { *reply = text; })));
  ASSERT_TRUE(run_until([&] { return reply->has_value(); }));
  // Called without a page, the dispatcher gives its raw reply text. A page sees just the value
  // inside, since its bridge unwraps this envelope.
  EXPECT_EQ(**reply, R"({"ok":true,"value":null})");
  ASSERT_TRUE(shown("shell", {960, 680}));
  EXPECT_EQ(webkit_web_view_get_uri(windows_->view("shell")),
            std::string("vorn-ui://app/shell/index.html?view=settings"));
}

TEST_F(WindowCommandsTest, DiagnosticsAndInspectorComeBackAtTheirSizes) {
  WebKitWebView* page = shell_page();
  EXPECT_EQ(invoke(page, "open_diagnostics", nlohmann::json::object()), kNull);
  ASSERT_TRUE(shown("diagnostics", {680, 500}));
  // Stands in for a user's resize. Opening the window again has to bring back 680 by 500 and not
  // keep the 900 by 600.
  gtk_window_resize(windows_->find("diagnostics"), 900, 600);
  ASSERT_TRUE(shown("diagnostics", {900, 600}));
  EXPECT_EQ(invoke(page, "open_diagnostics", nlohmann::json::object()), kNull);
  EXPECT_TRUE(shown("diagnostics", {680, 500}));

  EXPECT_EQ(invoke(page, "open_routing_inspector", nlohmann::json::object()), kNull);
  ASSERT_TRUE(shown("inspector", {820, 560}));
  // Kept so that the last line can show that the same view comes back, and with it the page
  // already loaded.
  WebKitWebView* inspector = windows_->view("inspector");
  // Asks the window to close as its close button would, which gives the program the chance to hide
  // it instead.
  gtk_window_close(windows_->find("inspector"));
  ASSERT_TRUE(hidden("inspector"));
  EXPECT_EQ(invoke(page, "open_routing_inspector", nlohmann::json::object()), kNull);
  EXPECT_TRUE(shown("inspector", {820, 560}));
  EXPECT_EQ(windows_->view("inspector"), inspector);
}

// The settings view in the real shell window against the real daemon:
// each kind of change is stored where it belongs, and the window is
// pictured after it; then the daemon goes and a change is refused.
TEST_F(WindowCommandsTest, SettingsChangesAreStoredAndShown) {
  testkit::ScratchHome home;
  // A signed-in user (no set-up sheet over the view) with Codex on the
  // machine, so the privacy list has a row.
  testkit::ScopedEnv key{"VORN_API_KEY", "vk-settings-window-key-0001"};
  // PATH and the system configuration folders point into the scratch home, so tools installed on
  // the machine running the test do not add rows. The data sharing step below counts on a single
  // tool.
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv system_config{"XDG_CONFIG_DIRS", (home.home() / "system-config").string()};
  testkit::write_file(home.home() / ".codex" / "config.toml", "model = \"gpt-5\"\n");
  const std::uint16_t port = testkit::free_port();
  auto daemon = std::make_unique<testkit::DaemonProcess>(
      home.home(), "daemon", std::vector<std::string>{"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9"});
  ASSERT_TRUE(daemon->wait_listening()) << daemon->out() << daemon->err();
  // The dispatcher was already built in SetUp, so this works because the commands use state_
  // itself and not a copy taken then.
  state_.ipc = client::IpcClient({.base = "http://127.0.0.1:" + std::to_string(port)});
  // Reads the manifest from disk on each call, so the waits below see what was really stored and
  // not what the page believes. A file that is missing or cannot be read counts as default
  // settings, and the wait goes on.
  const auto stored = [&] {
    return manifest::read_manifest_file(home.vorn() / "manifest.json").value_or(manifest::Manifest{}).settings;
  };
  // Starting at login is kept as a desktop entry in the autostart folder and not in the manifest,
  // so its check looks for this file.
  const auto autostart = home.config() / "autostart" / (std::string(core::build::kAppId) + ".desktop");
  const auto picture = [](const std::string& name) { web::kit::screenshot("settings-" + name + ".png"); };

  ASSERT_TRUE(dispatcher_->invoke("tray", "open_settings", nlohmann::json::object(),
                                  bridge::Responder("open_settings", [](std::string) {})));
  ASSERT_TRUE(shown("shell", {960, 680}));
  WebKitWebView* view = windows_->view("shell");
  const auto page = [&](const std::string& body) { return js(view, body); };
  // The privacy row appears once the page has the daemon's answer, so waiting for it keeps the
  // changes from racing the first fill of the form. If it does not come, the page's text is
  // printed.
  ASSERT_TRUE(run_until([&] { return page("return !!document.querySelector('.settings-privacy-row input')") == true; }))
      << page("return document.body.innerText").dump();
  picture("as-stored");

  // Each control is scrolled into sight, then changed as a user would.
  struct Change {
    const char* name;
    const char* control;
    const char* action;  // on `c`, the control
    std::function<bool()> stored_now;
  };
  // Setting a value from script fires no change event, so the selects dispatch one themselves;
  // clicks fire theirs. The cost cap is stored by its save button and not by the change. A new row
  // needs a target that differs from the starting value, or its wait is met before anything is
  // stored.
  const std::vector<Change> changes = {
      {"tier", "#default-tier", "c.value = 'vorn-reasoning'; c.dispatchEvent(new Event('change'));",
       [&] { return stored().default_tier == "vorn-reasoning"; }},
      {"cost-cap", "#cost-cap", "c.value = '7.5'; document.querySelector('[data-control=save-cap]').click();",
       [&] { return stored().cost_cap_daily_usd == 7.5; }},
      {"data-sharing", ".settings-privacy-row input", "c.click();", [&] { return stored().tool_data_share.size() == 1; }},
      {"telemetry", "#telemetry", "c.click();", [&] { return stored().telemetry_enabled; }},
      {"start-at-login", "#launch-at-login", "c.click();", [&] { return std::filesystem::exists(autostart); }},
      {"update-channel", "#update-channel", "c.value = 'beta'; c.dispatchEvent(new Event('change'));",
       [&] { return stored().update_channel == "beta"; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    page(std::string("const c = document.querySelector('") + change.control + "'); c.scrollIntoView({block: 'center'}); " +
         change.action);
    // The next change waits until this one is on disk, so two saves do not overlap and a failure
    // belongs to the row named in the trace.
    ASSERT_TRUE(run_until(change.stored_now));
    picture(change.name);
  }
  EXPECT_EQ(page("return document.getElementById('default-tier').value"), "vorn-reasoning");
  EXPECT_EQ(page("return document.getElementById('launch-at-login').checked"), true);

  ::kill(daemon->pid(), SIGTERM);
  // The process must be gone before the next change, or that change might still be accepted while
  // it shuts down.
  ASSERT_TRUE(daemon->wait_exit());
  page("const s = document.getElementById('default-tier'); s.scrollIntoView({block: 'center'}); s.value = 'vorn-fast';"
       "s.dispatchEvent(new Event('change'));");
  ASSERT_TRUE(run_until([&] {
    return page("return document.getElementById('settings-toast').textContent") ==
           "Vorn's service is not running, so the change was not saved.";
  }));
  // The refused choice, vorn-fast, is taken back, so the control again shows what is stored.
  EXPECT_EQ(page("return document.getElementById('default-tier').value"), "vorn-reasoning");
  picture("service-away");
}

// What the user sees: the window, saved under the build tree's screenshots
// folder once drawn.
void window_shot(const X11Windows::Window& window, const std::string& name) {
  // Time for the window to finish drawing, since the picture is taken from the screen and not from
  // the widget.
  settle(400ms);
  GdkWindow* root = gdk_get_default_root_window();
  const auto& g = window.geometry;
  // The picture is cut out of the root window at the window's position, so whatever covers it is
  // in the picture and the whole window has to lie on the screen. The call returns a new
  // reference, which adopt takes over, or null on failure, which is why it is checked next.
  auto shot = glib::adopt(gdk_pixbuf_get_from_window(root, g.x, g.y, g.width, g.height));
  ASSERT_TRUE(shot);
  const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(gdk_pixbuf_save(shot.get(), (folder / (name + ".png")).c_str(), "png", nullptr, nullptr));
}

// Thirty days of answers, as an earlier run of the daemon kept them: some
// days quiet, the tiers in turn, three tools and requests of none, a busy
// day, and now and then an answer whose usage could not be read.
void keep_thirty_days(const std::filesystem::path& file) {
  // Written straight to the history file, so this must be finished before a daemon opens the same
  // file.
  auto history = daemon::history::History::open({.path = file});
  // Read once, so that the records are spaced from a single moment however long the writing takes.
  const core::UtcTime now = core::utc_now();
  static const char* kTiers[] = {"vorn-fast", "vorn-standard", "vorn-reasoning", "vorn-auto"};
  static const std::optional<std::string> kTools[] = {"codex", "claude-code", "opencode", "codex", std::nullopt};
  for (int back = 0; back < 30; ++back) {
    // Leaves out the days 4, 13 and 22 back, so 27 of the 30 have requests.
    if (back % 9 == 4) continue;
    // Between 6 and 16 requests on an ordinary day. Twelve days back is the busy one: 84 % 11 is
    // 7, so 6 + 7 + 25 = 38.
    const int requests = 6 + (back * 7) % 11 + (back == 12 ? 25 : 0);
    for (int i = 0; i < requests; ++i) {
      daemon::ActivityRecord r;
      r.ts = now - std::chrono::hours{24 * back} - std::chrono::minutes{i};
      // The id is made from the record's own time and not from the present, so ids sort by age.
      // The test's paging check compares ids and relies on this.
      r.id = daemon::new_ulid(r.ts);
      r.tier_used = kTiers[(i + back) % 4];
      r.model_used = "model-" + r.tier_used;
      // The price rises with the tier and varies by day: for i = 1 on day 12 back it is 0.004 * 2
      // * 1 = 0.008.
      r.cost_usd = 0.004 * ((i + back) % 4 + 1) * (1 + back % 3);
      r.tokens_out = 1500;
      // The first request of a day fails, and so does every thirteenth after it. The inspector
      // test expects the exact total, so changing this or the number of requests changes that
      // count.
      r.status_code = i % 13 == 0 ? 429 : 200;
      r.tool_id = kTools[(i + back) % 5];
      // Remainder 6 does not meet the remainder 0 of the failures, so these records keep status
      // 200 and stay out of the error list. A day with just 6 requests, such as today, has none,
      // as i ends at 5.
      if (i % 13 == 6) {
        r.usage_note = "the usage could not be read: the answer's compressed data is damaged";
        r.cost_usd = 0.0;
        r.tokens_out = 0;
      }
      history->ring()->record(r);
    }
  }
  // Closed before the function returns, so the daemon started next finds the records in the file.
  history->close();
}

TEST_F(WindowCommandsTest, TheInspectorDrawsThirtyDaysOfSpendFromTheDaemon) {
  testkit::ScratchHome home;
  // Before the daemon starts, which then opens the file as its own history.
  keep_thirty_days(home.vorn() / "history.db");
  testkit::FakeUpstream upstream;
  const std::uint16_t port = testkit::free_port();
  testkit::DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", upstream.base_url()});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
  state_.ipc = client::IpcClient({"http://127.0.0.1:" + std::to_string(port)});

  WebKitWebView* page = shell_page();
  EXPECT_EQ(invoke(page, "open_routing_inspector", nlohmann::json::object()), kNull);
  ASSERT_TRUE(shown("inspector", {820, 560}));
  WebKitWebView* inspector = windows_->view("inspector");
  // The list shows one page of 50, though 330 requests are stored.
  ASSERT_TRUE(run_until([&] { return js(inspector, "return document.querySelectorAll('.activity-row').length") == 50; }));
  // The list's filters and pages: the errors of the whole history, a page
  // back. Each wait is for the list of the choice itself, since a label
  // follows the choice before its list does.
  const auto list_shows = [&](const std::string& title, const std::string& rows_test) {
    // The row test is JavaScript that may use rows. An empty list is refused separately, because
    // every() is true when there is nothing to test.
    return run_until([&] {
      return js(inspector, "const rows = [...document.querySelectorAll('.activity-row')];"
                           "return document.getElementById('pane-title').textContent === '" + title + "' && "
                           "rows.length > 0 && (" + rows_test + ")") == true;
    });
  };
  const auto row_ids = "return [...document.querySelectorAll('.activity-row')].map((r) => r.dataset.id)";
  js(inspector, "const s = document.getElementById('activity-status'); s.value = 'error';"
                "s.dispatchEvent(new Event('change')); return null");
  ASSERT_TRUE(list_shows("Last 50 errors", "rows.every((r) => r.classList.contains('activity-row-error'))"));
  // 27 days have a first request that failed, eight of them have at least 14 requests and add i =
  // 13, and the busy day adds i = 13 and i = 26: 27 + 8 + 2 = 37.
  EXPECT_EQ(js(inspector, "return document.querySelectorAll('.activity-row').length"), 37);
  // The position found here serves the following pictures too, as the window is not moved or
  // resized until the spend tab has been pictured.
  const auto list = shown("inspector", {820, 560});
  ASSERT_TRUE(list);
  window_shot(*list, "inspector-activity-errors");
  js(inspector, "const s = document.getElementById('activity-status'); s.value = 'all';"
                "s.dispatchEvent(new Event('change')); return null");
  // Asking for at least one row that is not an error rules out the old error list still being on
  // show.
  ASSERT_TRUE(list_shows("Last 50 requests",
                         "rows.length === 50 && rows.some((r) => !r.classList.contains('activity-row-error'))"));
  const auto newest = js(inspector, row_ids);
  const auto oldest_shown = newest.at(0).get<std::string>();
  // A click on a disabled button does nothing, so this fails at once where the wait below would
  // run out with a less clear message.
  ASSERT_EQ(js(inspector, "return document.getElementById('activity-older').disabled"), false);
  js(inspector, "document.getElementById('activity-older').click(); return null");
  // Page 2 holds only requests older than every one of the newest page (ids follow time).
  ASSERT_TRUE(list_shows("Older requests, page 2", "rows.every((r) => r.dataset.id < '" + oldest_shown + "')"));
  EXPECT_EQ(js(inspector, "return document.getElementById('activity-page-label').textContent"), "Page 2");
  window_shot(*list, "inspector-activity-page-2");
  js(inspector, "document.getElementById('activity-newer').click(); return null");
  // The same ids in the same order: no request is sent to the daemon's proxy in the meantime, so
  // the newest page has not moved.
  ASSERT_TRUE(run_until([&] { return js(inspector, row_ids) == newest; }));
  EXPECT_EQ(js(inspector, "return document.getElementById('activity-page-label').textContent"), "Newest");
  // Each request's tool by name and icon, and the answers whose usage was
  // not read marked as such.
  const nlohmann::json names = js(inspector, "return [...new Set([...document.querySelectorAll('.ar-tool')].map((n) => n.textContent))].sort()");
  // Codex stands twice in the stored tools but once here, since the names go through a Set.
  // Requests without a tool show the dash, which sorts after the letters.
  EXPECT_EQ(names, nlohmann::json::parse(R"(["Claude Code","Codex CLI","OpenCode","—"])"));
  // The newest 50 requests reach back to the fifth day, and the days 1, 2 and 3 back each have an
  // answer with i = 6, so marks are due on this page.
  EXPECT_GT(js(inspector, "return document.querySelectorAll('.activity-row .usage-mark').length").get<int>(), 0);
  js(inspector, "document.querySelector('.activity-row .usage-mark').scrollIntoView({block: 'center'}); return null");
  window_shot(*list, "inspector-activity-tools");
  js(inspector, "document.querySelector('.inspector-tab[data-tab=\"spend\"]').click(); return null");
  // Thirty days although 27 have requests: the quiet ones keep their place in the chart.
  ASSERT_TRUE(run_until([&] { return js(inspector, "return document.querySelectorAll('.chart-day').length") == 30; }));
  // More than 60 bars over 30 days is more than two a day on average, so a day's spend is not
  // drawn as one bar.
  EXPECT_GT(js(inspector, "return document.querySelectorAll('.chart-bar').length").get<int>(), 60);
  const auto chart = shown("inspector", {820, 560});
  ASSERT_TRUE(chart);
  js(inspector, "const title = document.getElementById('spend-days-title');"
                "title.closest('.inspector-tab-panel').scrollTop = title.offsetTop - 160; return null");
  window_shot(*chart, "inspector-spend-30-days");
  // Three tools and one row for the requests that name none.
  EXPECT_EQ(js(inspector, "return [...document.querySelectorAll('#spend-tools tbody th')].map((n) => n.textContent)").size(), 4u);
  js(inspector, "const title = document.getElementById('spend-tools-title');"
                "title.closest('.inspector-tab-panel').scrollTop = title.offsetTop - 200; return null");
  window_shot(*chart, "inspector-spend-by-tool");

  // Larger, the whole tab at once; then the same days as a table.
  gtk_window_move(windows_->find("inspector"), 0, 0);
  // As tall as the screen takes under the header bar.
  gtk_window_resize(windows_->find("inspector"), 1000, 740);
  std::optional<X11Windows::Window> large;
  ASSERT_TRUE(run_until([&] {
    // The window has to end within 800 pixels from the top of the screen, because the picture is
    // cut from the screen. At y = 0 a page of 740 leaves 60 for the header bar and the border.
    large = shown("inspector", {1000, 740});
    return large && large->geometry.y + large->geometry.height <= 800;
  }));
  ASSERT_TRUE(run_until([&] { return js(inspector, "return document.querySelectorAll('.chart-day').length") == 30; }));
  js(inspector, "document.querySelector('.inspector-tab-panel[data-tab=\"spend\"]').scrollTop = 0; return null");
  js(inspector, "document.getElementById('activity-refresh').click(); return null");
  // The refresh has no visible end to wait for, as the chart had its thirty days before it, so a
  // fixed pause comes ahead of the picture.
  settle(500ms);
  window_shot(*large, "inspector-spend-30-days-1000x780");
  js(inspector, "const toggle = document.getElementById('spend-table-toggle'); toggle.open = true;"
                "toggle.closest('.inspector-tab-panel').scrollTop = toggle.offsetTop - 120; return null");
  // The table has one row per day, the quiet days included, and so agrees with the chart.
  EXPECT_EQ(js(inspector, "return document.querySelectorAll('#spend-table tbody tr').length"), 30);
  window_shot(*large, "inspector-spend-30-days-table");
}

}  // namespace
}  // namespace vorn::desktop::commands

// A main of its own, because GTK must be started before the fixture makes a bridge or a window.
// gtk_init takes its own options out of argv first, then gtest takes its; with no display to open,
// the program ends there.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
