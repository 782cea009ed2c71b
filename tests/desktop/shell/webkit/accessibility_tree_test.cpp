// What a screen reader finds in the desktop's windows: the real pages in real
// WebKitGTK views, read through AT-SPI by accessible_controls.py as an
// assistive technology reads them, under a private X server and session bus
// (which starts the accessibility bus when asked).
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/glib/handle.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/windows.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/page_script.hpp"
#include "tests/desktop/kit/x11_windows.hpp"

namespace vorn::desktop::shell {
namespace {

using nlohmann::json;
using testkit::js;
using testkit::run_until;

// Answers each command from a table of canned results; knows no other.
class CannedSink : public bridge::CommandSink {
 public:
  bool invoke(std::string_view, std::string_view cmd, json, bridge::Responder&& responder) override {
    if (cmd == "log_frontend") {
      responder.resolve(nullptr);
      return true;
    }
    const auto answer = answers.find(cmd);
    if (answer == answers.end()) return false;
    responder.resolve(answer->second);
    return true;
  }
  std::map<std::string, json, std::less<>> answers;
};

json descriptor(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"version", nullptr}, {"config_path", "/home/ann/." + id + "/config.json"},
          {"extra_paths", json::array()}};
}

json wiring(const std::string& id, const std::string& name, const std::string& status, bool wired) {
  json receipt = nullptr;
  if (wired) {
    receipt = {{"tool", id}, {"managed_hash", std::string(64, 'a')}, {"config_path", "/home/ann/." + id + "/config.json"},
               {"backup_dir", "/home/ann/.vorn/backups/" + id}, {"proxy_base", "http://127.0.0.1:7878"},
               {"installed_at", "2025-03-04T05:06:07Z"}};
  }
  return {{"descriptor", descriptor(id, name)}, {"id", id}, {"status", status}, {"receipt", receipt}};
}

json daemon_status() {
  return {{"ipc_version", "1.0"},  {"daemon_version", "0.3.5"}, {"uptime_secs", 42},
          {"api_key_configured", true}, {"upstream_base", "https://api.vorn.dev"}, {"listen_port", 7878},
          {"proxy_state", "running"}, {"paused", false}};
}

// One of each kind of row: a connected tool, one ready to connect, one
// changed outside the program.
json tools() {
  return json::array({wiring("codex", "Codex CLI", "routed", true), wiring("cursor", "Cursor", "unconfigured", false),
                      wiring("cline", "Cline", "drifted", true)});
}

std::map<std::string, json, std::less<>> daemon_answers() {
  const json entry = {{"summary", {{"id", "01A"}, {"tool_id", "codex"}, {"model_used", "gpt-5-mini"},
                                   {"tier_used", "vorn-fast"}, {"cost_usd", 0.0042}, {"latency_ms", 310},
                                   {"ts", "2025-03-04T05:06:07Z"}}},
                      {"tokens_in", 900}, {"tokens_out", 200}, {"status_code", 200}, {"error_message", nullptr}};
  return {
      {"get_menu", {{"status", daemon_status()}, {"account_email", "ann@example.com"}, {"spend_today_usd", 0},
                    {"savings_today_usd", 0}, {"tools", tools()}, {"last_route", nullptr},
                    {"unread_notifications", 0}, {"built_at", "2025-03-04T05:06:07Z"}, {"paused", false}}},
      {"check_for_update", nullptr},
      {"list_tools", tools()},
      {"daemon_status", daemon_status()},
      {"list_activity", json::array({entry})},
      {"get_spend", {{"today_usd", 0.0042}, {"month_usd", 3.2}, {"today_count", 1}, {"month_count", 40},
                     {"savings_today_usd", 0.4}, {"savings_month_usd", 6.1},
                     {"by_tier_today", json::array({{{"tier", "vorn-fast"}, {"count", 1}, {"spend_usd", 0.0042},
                                                     {"fraction", 1.0}}})}}},
      {"list_tiers", json::array({{{"id", "vorn-fast"}, {"label", "Quick Track"}, {"description", "Fastest"},
                                   {"recommended", false}},
                                  {{"id", "vorn-auto"}, {"label", "Pathfinder"}, {"description", "Vorn picks"},
                                   {"recommended", true}}})},
      {"tail_logs", {{"lines", json::array({{{"ts", "2025-03-04T05:06:07Z"}, {"level", "INFO"},
                                             {"message", "control api listening"}}})},
                     {"truncated", false}}},
      {"get_diagnostics", {{"daemon_uptime_secs", 3600}, {"upstream_reachable", true}, {"upstream_latency_ms", 84},
                           {"upstream_tls_valid", true},
                           {"tools_health", json::array({{{"tool", "codex"}, {"wired", true},
                                                          {"drift_detected", false}, {"last_request_ts", nullptr},
                                                          {"last_request_outcome", nullptr}}})},
                           {"recent_errors", json::array()}, {"generated_at", "2025-03-04T05:06:07Z"}}},
      {"detect_tools", json::array({descriptor("codex", "Codex CLI"), descriptor("cursor", "Cursor")})},
      {"get_api_key_status", {{"configured", true}, {"key_tail", "WXYZ"}}},
  };
}

struct Control {
  std::string role;
  std::string name;
  bool checked = false;
};

std::ostream& operator<<(std::ostream& out, const Control& c) {
  return out << c.role << " \"" << c.name << "\"" << (c.checked ? " (checked)" : "");
}

class AccessibilityTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_dir_ = std::filesystem::temp_directory_path() / ("vorn-a11y-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(data_dir_);
    sink_.answers = daemon_answers();
    web::BridgeOptions options;
    options.data_dir = data_dir_ / "webkit";
    auto made = web::Bridge::create(sink_, std::move(options));
    ASSERT_TRUE(made) << made.error();
    bridge_ = std::move(*made);
  }
  static void TearDownTestSuite() {
    bridge_.reset();
    std::filesystem::remove_all(data_dir_);
  }
  void SetUp() override {
    events_.attach_pages(bridge_.get());
    windows_ = std::make_unique<web::Windows>(*bridge_, events_);
    // Without a window manager GDK moves the focus with the pointer, and the
    // drift dialog hides when it loses the focus: the pointer rests in a corner.
    GdkDisplay* display = gdk_display_get_default();
    const testkit::X11Windows::Size screen = testkit::X11Windows().screen_size();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    screen.width - 1, screen.height - 1);
    gdk_display_sync(display);
  }
  void TearDown() override {
    windows_.reset();
    testkit::settle();
  }

  // Opens the window and waits until `ready` holds in its page.
  WebKitWebView* open(std::string_view name, std::string_view argument, const std::string& label,
                      const std::string& ready) {
    EXPECT_TRUE(windows_->open_window(name, argument));
    WebKitWebView* view = windows_->view(label);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    EXPECT_TRUE(run_until([&] { return js(view, "return Boolean(" + ready + ")") == true; })) << ready;
    return view;
  }

  // The window's controls as AT-SPI shows them, read again until `complete`
  // holds of them: the web process builds its tree after the page has drawn.
  std::vector<Control> controls(const std::string& title, const std::function<bool(const std::vector<Control>&)>& complete) {
    std::optional<std::vector<Control>> seen;
    std::string last;
    run_until([&] {
      last = walk(title);
      seen = parse(last);
      return !seen || complete(*seen);
    });
    EXPECT_TRUE(seen && complete(*seen)) << last;
    return seen.value_or(std::vector<Control>{});
  }

  // Every control has a name to speak.
  static void expect_all_named(const std::vector<Control>& controls) {
    for (const Control& c : controls) {
      EXPECT_NE(c.name.find_first_not_of(" \t\n"), std::string::npos) << "a control without a name: " << c;
    }
  }

  // Names compare without case: WebKit reads a label as drawn, upper-cased by its style.
  static bool has(const std::vector<Control>& controls, const Control& want) {
    return std::ranges::any_of(controls, [&](const Control& c) {
      return c.role == want.role && g_ascii_strcasecmp(c.name.c_str(), want.name.c_str()) == 0 &&
             c.checked == want.checked;
    });
  }

  // Reads the window until every wanted control is there; every control
  // found must have a name.
  void expect_controls(const std::string& title, const std::vector<Control>& wanted) {
    const auto found = controls(title, [&](const std::vector<Control>& seen) {
      return std::ranges::all_of(wanted, [&](const Control& w) { return has(seen, w); });
    });
    expect_all_named(found);
  }

 private:
  // Runs the reader as a child while this process's loop keeps answering it.
  static std::string walk(const std::string& title) {
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {VORN_PYTHON, VORN_ACCESSIBLE_CONTROLS, pid.c_str(), title.c_str(), nullptr};
    glib::Handle<GError> error;
    auto child = glib::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
    if (!child) return std::string("spawn failed: ") + error->message;
    struct Result {
      bool done = false;
      std::string out;
    } result;
    g_subprocess_communicate_utf8_async(
        child.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          char* out = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), async, &out, nullptr, nullptr);
          r->out = out ? out : "";
          g_free(out);
          r->done = true;
        },
        &result);
    if (!run_until([&] { return result.done; })) {
      // The answer must land before `result` goes: a reader that hangs is ended.
      g_subprocess_force_exit(child.get());
      while (!result.done) g_main_context_iteration(nullptr, TRUE);
    }
    return result.out;
  }

  // None yet while the window is not on the bus; nothing when the reader failed.
  static std::optional<std::vector<Control>> parse(const std::string& text) {
    std::vector<Control> out;
    const json list = json::parse(text, nullptr, false);
    if (list.is_object() && list.contains("error")) return out;
    if (!list.is_array()) return std::nullopt;
    for (const json& c : list) {
      const auto& states = c.at("states");
      const bool checked = std::ranges::find(states, "checked") != states.end() ||
                           std::ranges::find(states, "pressed") != states.end();
      out.push_back({c.at("role"), c.at("name"), checked});
    }
    return out;
  }

 protected:
  static inline CannedSink sink_;
  static inline std::filesystem::path data_dir_;
  static inline std::unique_ptr<web::Bridge> bridge_;
  EventHub events_;
  std::unique_ptr<web::Windows> windows_;
};

struct ViewCase {
  const char* view;
  std::string ready;               // a page condition: the view has drawn its data
  std::vector<Control> expected;   // controls a screen reader must find, as it must speak them
};

// A switch says which tool it wires and whether it is on; an icon-only
// button says what it does; a field is named by its visible label.
TEST_F(AccessibilityTreeTest, EveryControlOfTheShellsViewsHasARoleAndAName) {
  const std::vector<Control> chrome = {{"push button", "Live", false}, {"push button", "Pause routing", false},
                                       {"push button", "ann@example.com", false}, {"push button", "Tools 3", false},
                                       {"push button", "Settings", false}};
  const ViewCase cases[] = {
      {"tools", "document.querySelector('.ct-row[data-id=cline] .ct-fix')",
       {{"toggle button", "Disconnect Codex CLI", true}, {"toggle button", "Connect Cursor", false},
        {"push button", "Reapply Vorn for Cline", false}, {"combo box", "More actions for Codex CLI", false},
        {"combo box", "More actions", false}, {"push button", "Connect all 1", false}}},
      {"activity", "document.querySelector('.activity-row')",
       {{"page tab", "Spend & Savings", false}, {"check box", "Live", true}, {"list box", "Recent routing decisions", false}}},
      {"logs", "document.querySelector('.logs-line:not(.logs-sample)')",
       {{"combo box", "Last", false}, {"combo box", "Level", false}, {"entry", "Search logs", false},
        {"check box", "Auto-refresh", true}}},
      {"diagnostics", "document.querySelector('#health-body:not([hidden])')",
       {{"page tab", "Routing Test", false}, {"push button", "Force re-detect", false}}},
      {"settings", "document.getElementById('default-tier')",
       {{"combo box", "Default tier", false}, {"entry", "Cost cap", false},
        {"check box", "Allow prompt + response capture for Codex CLI", true}}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.view);
    ASSERT_TRUE(open("shell", c.view, "shell", c.ready));
    std::vector<Control> wanted = chrome;
    wanted.insert(wanted.end(), c.expected.begin(), c.expected.end());
    expect_controls("Vorn Router", wanted);
  }
}

TEST_F(AccessibilityTreeTest, TheWizardWindowsControlsHaveRolesAndNames) {
  ASSERT_TRUE(open("wizard", "", "wizard", "document.querySelector('.screen.active[data-screen=found] .tool-row')"));
  expect_controls("Vorn Router", {{"push button", "Close window", false},
                                  {"check box", "Codex CLI ~/.codex/config.json", true},
                                  {"push button", "Skip for now", false},
                                  {"push button", "Connect 2 tools & route", false}});
}

TEST_F(AccessibilityTreeTest, TheDriftDialogsControlsHaveRolesAndNames) {
  ASSERT_TRUE(open("drift", "cline", "drift-cline", "document.querySelector('.drift-card')"));
  expect_controls("Vorn Router", {{"push button", "Close", false},
                                  {"push button", "Keep my edits", false},
                                  {"push button", "Show me the diff", false},
                                  {"push button", "Apply Vorn's version", false}});
}

}  // namespace
}  // namespace vorn::desktop::shell

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
