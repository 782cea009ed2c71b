#pragma once

// What the tests of the real windows share: the suite's page bridge, a
// command sink answering from canned daemon records, a window shown before
// its page as the first opening shows it, the pointer out of the way, the
// screen's picture, and the AT-SPI reader run as a child while the test's
// main loop keeps the windows answering it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/bridge/command_sink.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/windows/window_catalogue.hpp"
#include "desktop/windows/window_frame.hpp"
#include "desktop/windows/window_label.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/windows.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/web_processes.hpp"
#include "tests/desktop/kit/webkit_data.hpp"
#include "tests/desktop/kit/x11_windows.hpp"

namespace vorn::desktop::web::kit {

using nlohmann::json;

// A page bridge whose WebKit data lives in `data_dir`, made empty first.
inline std::expected<std::unique_ptr<web::Bridge>, std::string> scratch_bridge(bridge::CommandSink& sink,
                                                                              const std::filesystem::path& data_dir) {
  testkit::remove_webkit_data(data_dir);
  web::BridgeOptions options;
  options.data_dir = data_dir / "webkit";
  return web::Bridge::create(sink, std::move(options));
}

// Without a window manager GDK moves the focus with the pointer, and a drift
// dialog hides when it loses the focus: the pointer rests in the screen's
// corner, away from the windows opened in the middle. X11 only.
inline void rest_pointer_in_corner() {
  GdkDisplay* display = gdk_display_get_default();
  const testkit::X11Windows::Size screen = testkit::X11Windows().screen_size();
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                  screen.width - 1, screen.height - 1);
  gdk_display_sync(display);
}

// A suite of tests of real windows: one page bridge for the suite, whose
// commands `Sink` answers, and a fresh set of windows for each test.
template <class Sink>
class WindowsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_dir_ = std::filesystem::temp_directory_path() / ("vorn-webkit-test-" + std::to_string(getpid()));
    auto made = scratch_bridge(sink_, data_dir_);
    ASSERT_TRUE(made) << made.error();
    bridge_ = std::move(*made);
  }
  static void TearDownTestSuite() {
    bridge_.reset();
    testkit::remove_webkit_data(data_dir_);
  }
  void SetUp() override {
    events_.attach_pages(bridge_.get());
    windows_ = std::make_unique<web::Windows>(*bridge_, events_);
  }
  void TearDown() override {
    windows_.reset();
    testkit::settle();
  }

  static inline Sink sink_;
  static inline std::filesystem::path data_dir_;
  static inline std::unique_ptr<web::Bridge> bridge_;
  shell::EventHub events_;
  std::unique_ptr<web::Windows> windows_;
};

// The whole X screen as a user sees it, once drawn, saved as `file_name`
// under the build tree's screenshots folder.
inline void screenshot(const std::string& file_name) {
  testkit::settle(std::chrono::milliseconds(400));
  const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  GdkWindow* root = gdk_get_default_root_window();
  auto shot = glib::adopt(gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                     gdk_window_get_height(root)));
  ASSERT_TRUE(shot);
  ASSERT_TRUE(gdk_pixbuf_save(shot.get(), (folder / file_name).c_str(), "png", nullptr, nullptr));
}

// The web process that started since `before` was taken (the one the page
// of the window opened since runs in); -1 while there is not exactly one.
inline pid_t new_web_process(const std::set<pid_t>& before) {
  std::set<pid_t> now = testkit::web_process_ids(getpid());
  std::erase_if(now, [&](pid_t pid) { return before.contains(pid); });
  return now.size() == 1 ? *now.begin() : -1;
}

// Ends the web process as a fault of its own does (SIGSEGV), once it has
// come, and waits until it is gone. JavaScriptCore's handler takes the first
// SIGSEGV, finds no fault of its own code, and puts the default action back
// for the fault to happen again, as a second signal does here.
inline bool crash_web_process(const std::set<pid_t>& before) {
  pid_t pid = -1;
  if (!testkit::run_until([&] { return (pid = new_web_process(before)) > 0; })) return false;
  return testkit::run_until([&] {
    if (!testkit::web_process_ids(getpid()).contains(pid)) return true;
    ::kill(pid, SIGSEGV);
    testkit::settle(std::chrono::milliseconds(50));
    return false;
  });
}

// Answers each command from a table of canned results, or refuses it with
// a canned error; a command may also act (open a window, say) before it
// answers. Knows no other command.
class CannedSink : public bridge::CommandSink {
 public:
  bool invoke(std::string_view, std::string_view cmd, json args, bridge::Responder&& responder) override {
    if (cmd == "log_frontend") {
      responder.resolve(nullptr);
      return true;
    }
    if (const auto action = actions.find(cmd); action != actions.end()) action->second(args);
    if (const auto refusal = refusals.find(cmd); refusal != refusals.end()) {
      responder.reject(refusal->second);
      return true;
    }
    const auto answer = answers.find(cmd);
    if (answer == answers.end()) return false;
    responder.resolve(answer->second);
    return true;
  }
  // Empties the tables but for `answers`, which the caller sets.
  void reset(std::map<std::string, json, std::less<>> with) {
    answers = std::move(with);
    refusals.clear();
    actions.clear();
  }
  std::map<std::string, json, std::less<>> answers;
  std::map<std::string, json, std::less<>> refusals;  // IpcError records
  std::map<std::string, std::function<void(const json& args)>, std::less<>> actions;
};

inline json descriptor(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"version", nullptr}, {"config_path", "/home/ann/." + id + "/config.json"},
          {"extra_paths", json::array()}};
}

inline json wiring(const std::string& id, const std::string& name, const std::string& status, bool wired) {
  json receipt = nullptr;
  if (wired) {
    receipt = {{"tool", id}, {"managed_hash", std::string(64, 'a')}, {"config_path", "/home/ann/." + id + "/config.json"},
               {"backup_dir", "/home/ann/.vorn/backups/" + id}, {"proxy_base", "http://127.0.0.1:7878"},
               {"installed_at", "2025-03-04T05:06:07Z"}};
  }
  return {{"descriptor", descriptor(id, name)}, {"id", id}, {"status", status}, {"receipt", receipt}};
}

inline json daemon_status(bool keyed = true) {
  return {{"ipc_version", "1.0"},  {"daemon_version", "0.3.5"}, {"uptime_secs", 42},
          {"api_key_configured", keyed}, {"upstream_base", "https://api.vorn.dev"}, {"listen_port", 7878},
          {"proxy_state", "running"}, {"paused", false}};
}

// One of each kind of row: a connected tool, one ready to connect, one
// changed outside the program.
inline json tools() {
  return json::array({wiring("codex", "Codex CLI", "routed", true), wiring("cursor", "Cursor", "unconfigured", false),
                      wiring("cline", "Cline", "drifted", true)});
}

// The menu of a signed-in user, or of one not signed in yet, for whom the
// shell opens the set-up sheet.
inline json menu(bool signed_in = true) {
  return {{"status", daemon_status(signed_in)},
          {"account_email", signed_in ? json("ann@example.com") : json(nullptr)},
          {"spend_today_usd", 0},
          {"savings_today_usd", 0},
          {"tools", tools()},
          {"last_route", nullptr},
          {"unread_notifications", 0},
          {"built_at", "2025-03-04T05:06:07Z"},
          {"paused", false}};
}

inline std::map<std::string, json, std::less<>> daemon_answers() {
  const json entry = {{"summary", {{"id", "01A"}, {"tool_id", "codex"}, {"model_used", "gpt-5-mini"},
                                   {"tier_used", "vorn-fast"}, {"cost_usd", 0.0042}, {"latency_ms", 310},
                                   {"ts", "2025-03-04T05:06:07Z"}}},
                      {"tokens_in", 900}, {"tokens_out", 200}, {"status_code", 200}, {"error_message", nullptr}};
  return {
      {"get_menu", menu()},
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
      // Two tools set-up can wire: the connected Codex CLI of the list is
      // shown by set-up as connected, not as a choice.
      {"detect_tools", json::array({descriptor("cursor", "Cursor"), descriptor("aider", "Aider")})},
      {"get_api_key_status", {{"configured", true}, {"key_tail", "WXYZ"}}},
  };
}

// A window shown before the web half was loaded, as the first opening shows
// it, to be given its page.
inline glib::Handle<GtkWidget> shown_frame(std::string_view name, std::string_view argument) {
  const windows::WindowRow* row = windows::find_window_row(name);
  auto frame = windows::make_window_frame(*row, windows::window_label(*row, argument));
  windows::show_and_focus(GTK_WINDOW(frame.get()));
  windows::give_window_icon(GTK_WINDOW(frame.get()));
  return frame;
}

// The AT-SPI reader of this test program (VORN_PYTHON VORN_WINDOW_READER
// PID), started at the first reading and asked one reading at a time while
// this process's loop keeps the windows answering it: loading Python and its
// bindings costs more than a reading. A reader that hangs or ends is
// dropped, and the next reading starts another.
class WindowReader {
 public:
  WindowReader() = default;
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;
  ~WindowReader() { stop(false); }

  // What the reader answers for KIND ("controls" or "focused") in the
  // window titled TITLE: one JSON text, or "" when it gave none.
  std::string read(std::string_view kind, const std::string& title) {
    if (!child_ && !start()) return "";
    const std::string line = std::string(kind) + "\t" + title + "\n";
    if (!g_output_stream_write_all(g_subprocess_get_stdin_pipe(child_.get()), line.data(), line.size(), nullptr,
                                   nullptr, nullptr)) {
      stop();
      return "";
    }
    struct Result {
      bool done = false;
      bool answered = false;
      std::string out;
    } result;
    g_data_input_stream_read_line_async(
        out_.get(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), async, nullptr, nullptr);
          r->answered = line != nullptr;
          r->out = line ? line : "";
          g_free(line);
          r->done = true;
        },
        &result);
    if (!testkit::run_until([&] { return result.done; })) {
      // The answer must land before `result` goes: a reader that hangs is ended.
      g_subprocess_force_exit(child_.get());
      while (!result.done) g_main_context_iteration(nullptr, TRUE);
    }
    if (!result.answered) stop();
    return result.out;
  }

 private:
  bool start() {
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {VORN_PYTHON, VORN_WINDOW_READER, pid.c_str(), nullptr};
    child_ = glib::adopt(
        g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                          nullptr));
    if (!child_) return false;
    out_ = glib::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(child_.get())));
    return true;
  }

  // A reader whose input closes ends by itself; one that answers no more is
  // ended.
  void stop(bool end = true) {
    out_ = nullptr;
    if (child_ && end) g_subprocess_force_exit(child_.get());
    if (child_) g_output_stream_close(g_subprocess_get_stdin_pipe(child_.get()), nullptr, nullptr);
    child_ = nullptr;
  }

  glib::Handle<GSubprocess> child_;
  glib::Handle<GDataInputStream> out_;
};

inline std::string read_window(std::string_view kind, const std::string& title) {
  static WindowReader reader;
  return reader.read(kind, title);
}

}  // namespace vorn::desktop::web::kit
