#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/bridge/reply_envelope.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/config/page_uri.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/shell/deep_link.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/shell/window_class.hpp"
#include "desktop/web_host/web_sandbox.hpp"
#include "desktop/windows/window_frame.hpp"
#include "desktop/windows/window_manager.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/windows.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/page_script.hpp"
#include "tests/desktop/kit/web_processes.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/desktop/web/webkit_kit.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::web {
namespace {

using namespace std::chrono_literals;
using kit::shown_frame;
using testkit::js;
using testkit::run_until;
using testkit::settle;
using testkit::X11Windows;

struct Invocation {
  std::string label;
  std::string cmd;
  nlohmann::json args;
};

// Records every command; answers log_frontend and the test's marker as the
// command layer would, refuses the commands in `refusals` with their error,
// answers those in `answers`, and knows no other command.
class RecordingSink : public bridge::CommandSink {
 public:
  bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args,
              bridge::Responder&& responder) override {
    calls.push_back({std::string(label), std::string(cmd), args});
    if (auto refusal = refusals.find(cmd); refusal != refusals.end()) {
      responder.reject(refusal->second);
      return true;
    }
    if (auto answer = answers.find(cmd); answer != answers.end()) {
      responder.resolve(answer->second);
      return true;
    }
    if (cmd != "log_frontend" && cmd != "marker") return false;
    responder.resolve(nullptr);
    return true;
  }
  std::vector<nlohmann::json> forwarded(std::string_view label) const {
    std::vector<nlohmann::json> out;
    for (const auto& c : calls) {
      if (c.label == label && c.cmd == "log_frontend") out.push_back(c.args);
    }
    return out;
  }
  bool has(std::string_view label, std::string_view cmd) const {
    for (const auto& c : calls) {
      if (c.label == label && c.cmd == cmd) return true;
    }
    return false;
  }
  std::vector<Invocation> calls;
  std::map<std::string, nlohmann::json, std::less<>> refusals;
  std::map<std::string, nlohmann::json, std::less<>> answers;
};

class WindowsTest : public kit::WindowsSuite<RecordingSink> {
 protected:
  static void SetUpTestSuite() {
    shell::name_window_class();  // as the program does once GTK is up
    // As the program does before its first window.
    const auto sandbox = web_host::check_web_sandbox();
    ASSERT_TRUE(sandbox) << sandbox.error();
    WindowsSuite::SetUpTestSuite();
  }
  void SetUp() override {
    sink_.calls.clear();
    sink_.refusals.clear();
    sink_.answers.clear();
    WindowsSuite::SetUp();
    kit::rest_pointer_in_corner();
  }

  // The height of the header bar of the window labelled `role`: without a
  // window manager, the window's own frame above its page; 0 with none.
  int header_height(const std::string& role) {
    GtkWindow* window = windows_ ? windows_->find(role) : nullptr;
    GtkWidget* bar = window ? gtk_window_get_titlebar(window) : nullptr;
    return bar ? gtk_widget_get_allocated_height(bar) : 0;
  }

  // Waits until the X server shows the window viewable with its page at
  // `size`: the window itself, or, with a header bar, the page under the
  // bar inside GTK's border, as wide on every side.
  std::optional<X11Windows::Window> shown(const std::string& role, X11Windows::Size size) {
    std::optional<X11Windows::Window> seen;
    const bool ok = run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      seen = x11_.by_role(role);
      if (!seen || !seen->viewable) return false;
      const int across = seen->geometry.width - size.width;
      const int down = seen->geometry.height - size.height - header_height(role);
      return across == down && across >= 0 && (header_height(role) > 0 || across == 0);
    });
    if (!ok) return std::nullopt;
    return seen;
  }

  bool hidden(const std::string& role) {
    return run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      auto w = x11_.by_role(role);
      return w && !w->viewable;
    });
  }

  bool focused(const std::string& role) {
    return run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      return x11_.focused_role() == role;
    });
  }

  // Waits until the page's modules ran: the bridge has its listeners or the
  // document finished loading.
  void loaded(WebKitWebView* view) {
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
    ASSERT_TRUE(run_until([&] { return js(view, "return document.readyState") == "complete"; }));
  }

  // Opens the shell on `view` at `size` and waits until its page ran;
  // null when it did not show.
  WebKitWebView* shell_at(const std::string& view, X11Windows::Size size) {
    if (!windows_->open_window("shell", view)) return nullptr;
    gtk_window_resize(windows_->find("shell"), size.width, size.height);
    if (!shown("shell", size)) return nullptr;
    WebKitWebView* web_view = windows_->view("shell");
    loaded(web_view);
    return web_view;
  }

  // Runs a classic script with a known source address, as a page's own file would be.
  static void run_script(WebKitWebView* view, const std::string& source) {
    webkit_web_view_evaluate_javascript(view, source.c_str(), -1, nullptr, "vorn-ui://app/probe.js", nullptr, nullptr,
                                        nullptr);
  }

  static void screenshot(const std::string& name) { kit::screenshot("windows-" + name + ".png"); }

  // What the X screen shows at (x, y), as 0xRRGGBB.
  static std::uint32_t pixel_at(int x, int y) {
    GdkWindow* root = gdk_get_default_root_window();
    auto shot = glib::adopt(gdk_pixbuf_get_from_window(root, x, y, 1, 1));
    if (!shot) return 0xffffffff;
    const guchar* p = gdk_pixbuf_get_pixels(shot.get());
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }

  static std::uint32_t rgb_of(const GdkRGBA& c) {
    const auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return c.alpha == 1.0 ? (channel(c.red) << 16) | (channel(c.green) << 8) | channel(c.blue) : 0xffffffff;
  }

  static constexpr std::uint32_t kPageBackground = (std::uint32_t{config::kPageBackground.red} << 16) |
                                                   (std::uint32_t{config::kPageBackground.green} << 8) |
                                                   config::kPageBackground.blue;

  X11Windows x11_;
};

// What the screenshots are named after: the window manager the hand-run
// script started (VORN_WINDOW_MANAGER), else none.
std::string window_manager_name() {
  const char* named = std::getenv("VORN_WINDOW_MANAGER");
  return named != nullptr && *named != '\0' ? named : "no-wm";
}

// Motif function bits as the window manager reads them.
constexpr long kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;

struct KindCase {
  const char* name;
  std::function<runtime::WindowResult(Windows&)> open;
  std::string label;
  std::string title;
  std::string uri;
  X11Windows::Size size;
  std::optional<X11Windows::Size> minimum;  // of a resizable window
  bool resizable;
  long functions;
  bool skip_taskbar;
  bool keep_above;
  bool centred;
};

TEST_F(WindowsTest, EachKindIsCreatedWithItsAttributes) {
  const KindCase cases[] = {
      {"shell", [](Windows& w) { return w.open_window("shell", "settings"); }, "shell", "Settings \u2014 Vorn Router",
       "vorn-ui://app/shell/index.html?view=settings", {960, 680}, X11Windows::Size{820, 560}, true,
       kMove | kClose | kResize | kMinimize | kMaximize, false, false, false},
      {"wizard", [](Windows& w) { return w.open_window("wizard"); }, "wizard", "Set-up \u2014 Vorn Router",
       "vorn-ui://app/wizard/index.html", {540, 560}, std::nullopt, false, kMove | kClose, true, false, true},
      {"logs", [](Windows& w) { return w.open_window("logs"); }, "logs", "Logs \u2014 Vorn Router",
       "vorn-ui://app/logs/index.html", {720, 480}, std::nullopt, false, kMove | kClose, true, false, false},
      {"drift", [](Windows& w) { return w.open_window("drift", "a&b c#d"); }, "drift-a-b-c-d",
       "Settings edited \u2014 Vorn Router", "vorn-ui://app/drift/index.html?tool=a%26b%20c%23d", {560, 460},
       X11Windows::Size{480, 320}, true, kMove | kClose | kResize, true, true, true},
      {"diagnostics", [](Windows& w) { return w.open_window("diagnostics"); }, "diagnostics",
       "Diagnostics \u2014 Vorn Router", "vorn-ui://app/diagnostics/index.html", {680, 500},
       X11Windows::Size{600, 400}, true, kMove | kClose | kResize | kMinimize | kMaximize, false, false, true},
      {"inspector", [](Windows& w) { return w.open_window("inspector"); }, "inspector",
       "Routing Inspector \u2014 Vorn Router", "vorn-ui://app/inspector/index.html", {820, 560},
       X11Windows::Size{720, 480}, true, kMove | kClose | kResize | kMinimize, true, false, true},
      // The same windows when shown before the web half was ready.
      {"shell shown first", [](Windows& w) { return w.open_in("shell", "settings", shown_frame("shell", "settings")); },
       "shell", "Settings \u2014 Vorn Router", "vorn-ui://app/shell/index.html?view=settings", {960, 680},
       X11Windows::Size{820, 560}, true, kMove | kClose | kResize | kMinimize | kMaximize, false, false, false},
      {"drift shown first", [](Windows& w) { return w.open_in("drift", "a&b c#d", shown_frame("drift", "a&b c#d")); },
       "drift-a-b-c-d", "Settings edited \u2014 Vorn Router", "vorn-ui://app/drift/index.html?tool=a%26b%20c%23d",
       {560, 460}, X11Windows::Size{480, 320}, true, kMove | kClose | kResize, true, true, true},
  };
  const X11Windows::Size screen = x11_.screen_size();
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    windows_ = std::make_unique<Windows>(*bridge_, events_);
    ASSERT_TRUE(c.open(*windows_));
    const auto w = shown(c.label, c.size);
    ASSERT_TRUE(w) << "no viewable window " << c.label << " at its size: "
                   << (x11_.by_role(c.label) ? std::to_string(x11_.by_role(c.label)->geometry.width) + "x" +
                                                   std::to_string(x11_.by_role(c.label)->geometry.height)
                                             : std::string("none"))
                   << " with a bar of " << header_height(c.label);
    EXPECT_EQ(w->wm_class, config::kWindowClass);
    // Every size of the mark, so a switcher need not enlarge a small one.
    EXPECT_EQ(w->icon_sizes, (std::vector<X11Windows::Size>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128},
                                                            {256, 256}}));
    EXPECT_TRUE(focused(c.label));
    // The pages are dark, and so is what GTK draws for them (a <select>'s pop-up).
    gboolean dark = FALSE;
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(windows_->find(c.label)));
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark) << "the window does not ask GTK for its dark variant";

    WebKitWebView* view = windows_->view(c.label);
    ASSERT_NE(view, nullptr);
    loaded(view);
    EXPECT_EQ(webkit_web_view_get_uri(view), c.uri);
    EXPECT_EQ(js(view, "await window.__vornBridge.invoke('marker'); return 'answered';"), "answered");
    EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(view)), c.size.width);
    EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(view)), c.size.height);
    GdkRGBA background{};
    webkit_web_view_get_background_color(view, &background);
    EXPECT_EQ(rgb_of(background), kPageBackground);

    // The size hints are of the whole window: the page's, and a header
    // bar's frame around it where the window draws its own. The minimum is
    // the row's as given, which leaves a page under a header bar that much
    // smaller at the least.
    const auto framed = [&](X11Windows::Size page) {
      return X11Windows::Size{page.width + w->geometry.width - c.size.width,
                              page.height + w->geometry.height - c.size.height};
    };
    if (c.resizable) {
      EXPECT_EQ(w->min_size, c.minimum);
      EXPECT_FALSE(w->max_size.has_value());
    } else {
      EXPECT_EQ(w->min_size, framed(c.size));
      EXPECT_EQ(w->max_size, framed(c.size));
    }
    EXPECT_EQ(w->motif_functions, c.functions);
    // The window is titled as its view once its page has said which, and
    // its frame is the system's: the window manager's where one runs (CI
    // runs none; tests/desktop/web/under-window-managers runs Mutter and
    // xfwm4), else a header bar with the close button alone. The page draws
    // no frame of its own.
    EXPECT_TRUE(run_until([&] { return x11_.by_role(c.label)->title == c.title; })) << x11_.by_role(c.label)->title;
    GtkWidget* bar = gtk_window_get_titlebar(windows_->find(c.label));
    if (windows::window_manager_frames(GTK_WIDGET(windows_->find(c.label)))) {
      EXPECT_EQ(bar, nullptr);
      EXPECT_FALSE(w->motif_decorations.has_value() && *w->motif_decorations == 0);
    } else {
      ASSERT_TRUE(bar && GTK_IS_HEADER_BAR(bar));
      EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(bar)));
      EXPECT_STREQ(gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(bar)), ":close");
      EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(bar)), c.title.c_str());
    }
    EXPECT_EQ(js(view, "return document.querySelectorAll('.lights, .light, .titlebar').length"), 0);
    EXPECT_EQ(w->has_state("_NET_WM_STATE_SKIP_TASKBAR"), c.skip_taskbar);
    EXPECT_EQ(w->has_state("_NET_WM_STATE_ABOVE"), c.keep_above);
    // Where the desktop put it, without a window manager; one places
    // windows as it sees fit.
    if (c.centred && bar) {
      EXPECT_EQ(w->geometry.x, (screen.width - w->geometry.width) / 2);
      EXPECT_EQ(w->geometry.y, (screen.height - w->geometry.height) / 2);
    }
    screenshot(window_manager_name() + "-" + c.name);
  }
}

// Each page's web process runs in WebKit's sandbox, which does not show it
// the website data (but for the media keys' folder).
TEST_F(WindowsTest, EveryWebProcessRunsInTheSandbox) {
  ASSERT_TRUE(windows_->open_window("logs"));
  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  loaded(windows_->view("logs"));
  loaded(windows_->view("drift-codex"));
  const auto planted = data_dir_ / "webkit" / "data" / "planted";
  testkit::write_file(planted, "private");
  const auto web = testkit::web_processes_below(getpid());
  ASSERT_FALSE(web.empty());
  for (const testkit::WebProcess& process : web) {
    SCOPED_TRACE("web process " + std::to_string(process.pid));
    EXPECT_EQ(process.between, (std::vector<std::string>{"bwrap", "bwrap"}));
    EXPECT_TRUE(std::filesystem::exists(testkit::as_seen_by(process.pid, "/usr/lib")));
    EXPECT_FALSE(std::filesystem::exists(testkit::as_seen_by(process.pid, planted)));
  }
}

// A web process started ahead is the next window's: its page loads in that
// process (no other starts for it), with the window's own label and start-up
// script.
TEST_F(WindowsTest, AWebProcessStartedAheadHoldsTheNextWindowsPage) {
  const auto web_processes = [] {
    std::set<pid_t> pids;
    for (const testkit::WebProcess& process : testkit::web_processes_below(getpid())) pids.insert(process.pid);
    return pids;
  };
  const std::set<pid_t> before = web_processes();
  while (bridge_->prewarm()) {
  }
  std::set<pid_t> ahead;
  ASSERT_TRUE(run_until([&] {
    ahead = web_processes();
    std::erase_if(ahead, [&](pid_t pid) { return before.contains(pid); });
    return !ahead.empty();
  }));
  ASSERT_TRUE(windows_->open_window("shell", "logs"));
  WebKitWebView* shell = windows_->view("shell");
  // The empty page shown ahead is complete too: the window's page is awaited by its address.
  const std::string page = config::page_uri("shell/index.html", {{"view", "logs"}});
  ASSERT_TRUE(run_until([&] { return js(shell, "return document.readyState === 'complete' && location.href") == page; }));
  run_script(shell, "console.error('from the page'); window.__vornBridge.invoke('marker');");
  ASSERT_TRUE(run_until([&] { return sink_.has("shell", "marker"); }));
  const auto forwarded = sink_.forwarded("shell");
  EXPECT_NE(std::ranges::find(forwarded, nlohmann::json{{"level", "error"}, {"message", "from the page"}}),
            forwarded.end());
  for (const pid_t pid : web_processes()) {
    EXPECT_TRUE(before.contains(pid) || ahead.contains(pid)) << "a web process started for the window: " << pid;
  }
}

// A hidden window whose web process ended is not shown dead: nothing runs
// for it while it is hidden, and its page loads again as it shows, on the
// view it had or the one it is opened on.
TEST_F(WindowsTest, AHiddenWindowWhosePageEndedLoadsItAgainWhenShown) {
  const auto before = testkit::web_process_ids(getpid());
  ASSERT_TRUE(windows_->open_window("shell", "settings"));
  WebKitWebView* view = windows_->view("shell");
  const auto on_view = [&](const std::string& name) {
    return run_until([&] {
      return js(view, "return location.search === '?view=" + name +
                          "' && Boolean(document.querySelector('.view-root[data-view=" + name + "]'))") == true;
    });
  };
  ASSERT_TRUE(on_view("settings"));
  struct Case {
    const char* name;
    std::string argument;
    std::string view;
  };
  for (const Case& c : {Case{"shown again", "", "settings"}, Case{"shown on another view", "logs", "logs"}}) {
    SCOPED_TRACE(c.name);
    gtk_window_close(windows_->find("shell"));
    ASSERT_TRUE(hidden("shell"));
    ASSERT_TRUE(kit::crash_web_process(before));
    settle(std::chrono::milliseconds(800));
    EXPECT_EQ(kit::new_web_process(before), -1) << "a web process started for a hidden window";
    ASSERT_TRUE(windows_->open_window("shell", c.argument));
    EXPECT_TRUE(on_view(c.view));
    EXPECT_TRUE(shown("shell", {960, 680}));
  }
}

// A web process started ahead that ends is made again only when a window
// wants one: the window's page then has a process of its own.
TEST_F(WindowsTest, AWebProcessStartedAheadThatEndsIsMadeAgainOnlyWhenNeeded) {
  const auto before = testkit::web_process_ids(getpid());
  testkit::LogCapture asked{std::string(config::kAssetsLogTarget)};
  while (bridge_->prewarm()) {
  }
  // Up and laying out its page: a process ended while WebKit still starts it
  // ends the program.
  ASSERT_TRUE(run_until([&] { return asked.contains("styles.css"); }));
  ASSERT_TRUE(kit::crash_web_process(before));
  settle(std::chrono::milliseconds(800));
  EXPECT_EQ(kit::new_web_process(before), -1) << "one started in its place";
  ASSERT_TRUE(windows_->open_window("logs"));
  loaded(windows_->view("logs"));
  EXPECT_GT(kit::new_web_process(before), 0);
}

TEST_F(WindowsTest, ReopeningGivesTheSameWindow) {
  ASSERT_TRUE(windows_->open_window("logs"));
  GtkWindow* first = windows_->find("logs");
  ASSERT_TRUE(shown("logs", {720, 480}));
  ASSERT_TRUE(windows_->open_window("logs"));
  EXPECT_EQ(windows_->find("logs"), first);
  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  ASSERT_TRUE(shown("drift-codex", {560, 460}));
  settle();
  EXPECT_EQ(x11_.with_role("logs").size(), 1u);
  EXPECT_EQ(x11_.with_role("drift-codex").size(), 1u);
}

// A window shown ahead for an opening whose window exists meanwhile, or
// that names no window, does not stay on screen empty.
TEST_F(WindowsTest, AWindowShownAheadIsDroppedWhenNotNeeded) {
  ASSERT_TRUE(windows_->open_window("logs"));
  ASSERT_TRUE(shown("logs", {720, 480}));
  ASSERT_TRUE(windows_->open_in("logs", "", shown_frame("logs", "")));
  const auto refused = windows_->open_in("no such window", "", shown_frame("wizard", ""));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no window named \"no such window\"");
  settle();
  EXPECT_EQ(x11_.with_role("logs").size(), 1u);
  EXPECT_TRUE(x11_.with_role("wizard").empty());
}

TEST_F(WindowsTest, ALabelOutsideTheRuleIsRefused) {
  const auto made = windows_->open(windows::WindowRow{.name = "two words", .page = "logs/index.html", .size = {200, 200}}, "");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "invalid window label \"two words\"");
  EXPECT_EQ(windows_->find("two words"), nullptr);
  settle();
  EXPECT_TRUE(x11_.with_role("two words").empty());
}

TEST_F(WindowsTest, DriftDialogHidesWhenTheShellTakesFocusAndComesBackAtItsSize) {
  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  ASSERT_TRUE(shown("drift-codex", {560, 460}));
  WebKitWebView* drift = windows_->view("drift-codex");
  loaded(drift);
  js(drift, "window.__kept = 7; return true");
  gtk_window_resize(windows_->find("drift-codex"), 700, 500);
  ASSERT_TRUE(shown("drift-codex", {700, 500}));

  ASSERT_TRUE(windows_->open_window("shell"));
  ASSERT_TRUE(focused("shell"));
  EXPECT_TRUE(hidden("drift-codex"));

  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  EXPECT_TRUE(shown("drift-codex", {560, 460}));
  EXPECT_TRUE(focused("drift-codex"));
  EXPECT_EQ(js(drift, "return window.__kept"), 7);
  EXPECT_EQ(windows_->view("drift-codex"), drift);
}

TEST_F(WindowsTest, ReopeningAfterAResizeOrACloseFollowsTheKind) {
  struct Case {
    const char* name;
    std::function<runtime::WindowResult(Windows&)> open;
    std::string label;
    X11Windows::Size size;
    X11Windows::Size reopened;  // after the user made it 1000 x 700
    bool hides_on_close;
  };
  const Case cases[] = {
      {"shell keeps the user's size", [](Windows& w) { return w.open_window("shell"); }, "shell", {960, 680}, {1000, 700},
       true},
      {"inspector gets its size back", [](Windows& w) { return w.open_window("inspector"); }, "inspector", {820, 560},
       {820, 560}, true},
      {"diagnostics gets its size back", [](Windows& w) { return w.open_window("diagnostics"); }, "diagnostics", {680, 500},
       {680, 500}, false},
  };
  const X11Windows::Size screen = x11_.screen_size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.open(*windows_));
    ASSERT_TRUE(shown(c.label, c.size));
    WebKitWebView* view = windows_->view(c.label);
    loaded(view);
    int loads = 0;
    auto count = glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed", [&](WebKitWebView*, WebKitLoadEvent e) { loads += e == WEBKIT_LOAD_STARTED; });
    js(view, "window.__kept = 42; return true");

    gtk_window_resize(windows_->find(c.label), 1000, 700);
    ASSERT_TRUE(shown(c.label, {1000, 700}));
    ASSERT_TRUE(c.open(*windows_));
    EXPECT_TRUE(shown(c.label, c.reopened));

    // The page asks through the bridge, as its close button does.
    js(view, "window.__vornBridge.window.close(); return true");
    if (c.hides_on_close) {
      ASSERT_TRUE(hidden(c.label));
      ASSERT_TRUE(c.open(*windows_));
      EXPECT_TRUE(shown(c.label, c.reopened));
      EXPECT_EQ(windows_->view(c.label), view);
      EXPECT_EQ(js(view, "return window.__kept"), 42);
      EXPECT_EQ(loads, 0);
      // A close from the window manager hides it too.
      gtk_window_close(windows_->find(c.label));
      EXPECT_TRUE(hidden(c.label));
    } else {
      count.disconnect();
      ASSERT_TRUE(run_until([&] { return windows_->find(c.label) == nullptr; }));
      ASSERT_TRUE(c.open(*windows_));
      const auto again = shown(c.label, c.size);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->geometry.x, (screen.width - again->geometry.width) / 2);
      WebKitWebView* fresh = windows_->view(c.label);
      loaded(fresh);
      EXPECT_EQ(js(fresh, "return window.__kept ?? null"), nullptr);
    }
  }
}

TEST_F(WindowsTest, NavigateReachesTheShellOnlyWithAView) {
  ASSERT_TRUE(windows_->open_window("shell"));
  WebKitWebView* view = windows_->view("shell");
  loaded(view);
  ASSERT_TRUE(run_until([&] { return bridge_->listening(view, "shell://navigate"); }));
  js(view,
     "window.__got = []; await window.__vornBridge.listen('shell://navigate', (e) => __got.push(e.payload));"
     "return true");

  ASSERT_TRUE(windows_->open_window("shell", "logs"));
  ASSERT_TRUE(run_until([&] { return js(view, "return __got.length") == 1; }));
  EXPECT_EQ(js(view, "return __got"), (nlohmann::json{"logs"}));
  EXPECT_TRUE(run_until([&] { return js(view, "return document.querySelector('.active[data-view]')?.dataset.view") == "logs"; }));

  ASSERT_TRUE(windows_->open_window("shell"));
  settle(500ms);
  EXPECT_EQ(js(view, "return __got.length"), 1);
  screenshot("shell-logs-view");
}

TEST_F(WindowsTest, ASignInLinkReachesTheListenerButNoPage) {
  ASSERT_TRUE(windows_->open_window("shell", ""));
  WebKitWebView* view = windows_->view("shell");
  loaded(view);
  js(view,
     "window.__heard = [];"
     "await window.__vornBridge.listen('deep-link://new-url', (e) => __heard.push(e));"
     "await window.__vornBridge.listen('test://after', (e) => __heard.push(e));"
     "return true");
  ASSERT_TRUE(bridge_->listening(view, shell::kNewUrlEvent));

  shell::EventHub hub;
  hub.attach_pages(bridge_.get());
  shell::DeepLinks links(hub);
  std::vector<nlohmann::json> signed_in;
  hub.listen(std::string(shell::kNewUrlEvent), [&](const nlohmann::json& payload) { signed_in.push_back(payload); });
  const std::string link = "vorn://auth?token=vk-A1b2C3d4E5f6G7h8&state=s1";
  links.open(link);
  // Events reach a page in the order they were emitted: once this one is
  // there, the link would have been too.
  hub.emit(std::string("test://after"), nlohmann::json("done"));
  ASSERT_TRUE(run_until([&] { return js(view, "return __heard.length") != 0; }));
  EXPECT_EQ(js(view, "return __heard"), (nlohmann::json{{{"event", "test://after"}, {"payload", "done"}}}));
  EXPECT_EQ(signed_in, std::vector<nlohmann::json>{nlohmann::json::array({link})});
}

TEST_F(WindowsTest, WizardOpeningInsideAnOpeningOpensNothing) {
  // A second opening made while the first is under way, between the new
  // window's creation and its showing.
  struct Probe {
    Windows* windows = nullptr;
    int created = 0;
    std::optional<runtime::WindowResult> nested;
    bool shown_by_nested = false;
  } probe;
  WindowsOptions options;
  options.on_created = [&probe](GtkWindow* window) {
    ++probe.created;
    if (probe.nested || g_strcmp0(gtk_window_get_role(window), "wizard") != 0) return;
    probe.nested = probe.windows->open_window("wizard");
    probe.shown_by_nested = gtk_widget_get_visible(GTK_WIDGET(window));
  };
  windows_ = std::make_unique<Windows>(*bridge_, events_, options);
  probe.windows = windows_.get();

  ASSERT_TRUE(windows_->open_window("wizard"));
  ASSERT_TRUE(probe.nested.has_value());
  EXPECT_TRUE(*probe.nested);
  EXPECT_FALSE(probe.shown_by_nested);
  EXPECT_EQ(probe.created, 1);
  ASSERT_TRUE(shown("wizard", {540, 560}));
  EXPECT_EQ(x11_.with_role("wizard").size(), 1u);

  // The guard is released: a later opening centres the moved wizard again
  // (the whole window, its header bar's frame included where it has one).
  gtk_window_move(windows_->find("wizard"), 10, 10);
  ASSERT_TRUE(run_until([&] {
    gdk_display_sync(gdk_display_get_default());
    auto w = x11_.by_role("wizard");
    return w && w->geometry.x <= 10;
  }));
  ASSERT_TRUE(windows_->open_window("wizard"));
  const X11Windows::Size screen = x11_.screen_size();
  EXPECT_TRUE(run_until([&] {
    gdk_display_sync(gdk_display_get_default());
    auto w = x11_.by_role("wizard");
    return w && w->geometry.x == (screen.width - w->geometry.width) / 2 &&
           w->geometry.y == (screen.height - w->geometry.height) / 2;
  }));

  ASSERT_TRUE(windows_->close_window("wizard"));
  EXPECT_TRUE(run_until([&] { return windows_->find("wizard") == nullptr; }));
  EXPECT_TRUE(windows_->close_window("wizard"));
}

// What a view shows where its page has painted nothing: before the first
// paint, on a resize, or with a page that draws nothing (here an address the
// page server does not know).
TEST_F(WindowsTest, AViewShowsThePageBackgroundWhereNoPageHasPainted) {
  ASSERT_TRUE(windows_->open_window("logs"));
  auto w = shown("logs", {720, 480});
  ASSERT_TRUE(w);
  loaded(windows_->view("logs"));
  webkit_web_view_load_uri(windows_->view("logs"), config::page_uri("no-such-page.html").c_str());
  loaded(windows_->view("logs"));
  // Drawn once the loop gets to it; a busy machine may take a while.
  const auto shows_background = [&](int x, int y) {
    return run_until([&] { return pixel_at(w->geometry.x + x, w->geometry.y + y) == kPageBackground; });
  };
  EXPECT_TRUE(shows_background(360, 240)) << std::hex << pixel_at(w->geometry.x + 360, w->geometry.y + 240);

  gtk_window_resize(windows_->find("logs"), 900, 600);
  w = shown("logs", {900, 600});
  ASSERT_TRUE(w);
  EXPECT_TRUE(shows_background(860, 560)) << std::hex << pixel_at(w->geometry.x + 860, w->geometry.y + 560);
}

// From the moment each window is on screen until its page has loaded, a
// corner of the page area is never light.
TEST_F(WindowsTest, EveryWindowIsDarkFromItsFirstFrame) {
  struct Case {
    const char* name;
    std::function<runtime::WindowResult(Windows&)> open;
    std::string label;
  };
  const Case cases[] = {
      {"shell", [](Windows& w) { return w.open_window("shell", ""); }, "shell"},
      {"drift", [](Windows& w) { return w.open_window("drift", "codex"); }, "drift-codex"},
      {"logs", [](Windows& w) { return w.open_window("logs"); }, "logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.open(*windows_));
    std::optional<X11Windows::Window> w;
    ASSERT_TRUE(run_until([&] {
      gdk_display_sync(gdk_display_get_default());
      w = x11_.by_role(c.label);
      return w && w->viewable;
    }));
    std::vector<std::uint32_t> seen;
    WebKitWebView* view = windows_->view(c.label);
    const auto sample = [&] {
      const std::uint32_t p = pixel_at(w->geometry.x + w->geometry.width - 3, w->geometry.y + w->geometry.height - 3);
      if (seen.empty() || seen.back() != p) seen.push_back(p);
    };
    ASSERT_TRUE(run_until([&] {
      sample();
      return !webkit_web_view_is_loading(view);
    }));
    settle(300ms);
    sample();
    for (const std::uint32_t p : seen) {
      const auto light = [p](int shift) { return ((p >> shift) & 0xff) > 0x60; };
      EXPECT_FALSE(light(16) && light(8) && light(0)) << std::hex << p;
    }
  }
}

// Opened while the shell is shown, a drift dialog comes up in the middle of
// the shell's monitor (the last one, when the screen has several).
TEST_F(WindowsTest, DriftDialogOpensCentredOnTheShellWindowsMonitor) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* last = gdk_display_get_monitor(display, gdk_display_get_n_monitors(display) - 1);
  GdkRectangle area{};
  gdk_monitor_get_workarea(last, &area);
  ASSERT_TRUE(windows_->open_window("shell", ""));
  ASSERT_TRUE(shown("shell", {960, 680}));
  gtk_window_move(windows_->find("shell"), area.x + 20, area.y + 20);
  ASSERT_TRUE(run_until([&] {
    gdk_display_sync(display);
    auto w = x11_.by_role("shell");
    return w && w->geometry.x >= area.x && w->geometry.x < area.x + area.width;
  }));

  ASSERT_TRUE(windows_->open_window("drift", "codex"));
  const auto w = shown("drift-codex", {560, 460});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->geometry.x, area.x + (area.width - w->geometry.width) / 2)
      << gdk_display_get_n_monitors(display) << " monitors";
  EXPECT_EQ(w->geometry.y, area.y + (area.height - w->geometry.height) / 2);
}

// A tool icon drawn by the pages' glyph helper takes the text colour in
// WebKitGTK too: the star's middle in that colour, the box's corner clear.
TEST_F(WindowsTest, AToolIconIsDrawnInTheTextColour) {
  ASSERT_TRUE(windows_->open_window("shell", ""));
  const auto w = shown("shell", {960, 680});
  ASSERT_TRUE(w);
  WebKitWebView* view = windows_->view("shell");
  loaded(view);
  js(view,
     "const { glyph } = await import('../shared/element.js');"
     "const icon = glyph('../assets/tool-icons/claude-code.svg');"
     "for (const [k, v] of [['position', 'fixed'], ['left', '100px'], ['top', '100px'], ['width', '64px'],"
     "  ['height', '64px'], ['z-index', '1000'], ['color', 'rgb(240, 240, 240)']]) icon.style.setProperty(k, v);"
     "document.body.append(icon); return true");
  // The page's corner on the screen: under the window's header bar, if any.
  int x = 0;
  int y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(windows_->find("shell")), 0, 0, &x, &y));
  x += w->geometry.x;
  y += w->geometry.y;
  EXPECT_TRUE(run_until([&] { return pixel_at(x + 132, y + 132) == 0xf0f0f0u; })) << std::hex << pixel_at(x + 132, y + 132);
  EXPECT_NE(pixel_at(x + 102, y + 102), 0xf0f0f0u);
}

// A command that fails reaches the log as its "{code}: {message}" text.
TEST_F(WindowsTest, AFailedCommandReachesTheLogAsItsText) {
  for (const char* read : {"list_activity", "get_spend", "list_tiers"}) {
    sink_.refusals[read] = bridge::ipc_error_value("internal", "connection refused");
  }
  ASSERT_TRUE(windows_->open_window("shell", "activity"));
  const auto logged = [&](const std::string& message) {
    const auto forwarded = sink_.forwarded("shell");
    return std::ranges::find(forwarded, nlohmann::json{{"level", "error"}, {"message", message}}) != forwarded.end();
  };
  EXPECT_TRUE(run_until([&] { return logged("activity read failed: internal: connection refused"); }))
      << nlohmann::json(sink_.forwarded("shell")).dump();
  for (const auto& args : sink_.forwarded("shell")) {
    EXPECT_EQ(args["message"].get<std::string>().find("[object Object]"), std::string::npos) << args;
  }
}

TEST_F(WindowsTest, ShellErrorsReachTheLogAndOtherWindowsDoNot) {
  // Each page raises the three kinds, then says it is done.
  const std::string raise =
      "setTimeout(() => { throw new Error('boom'); }, 0);"
      "Promise.reject('plain');"
      "Promise.reject({message: 'no stack'});"
      "console.error('a', 1);"
      "setTimeout(() => window.__vornBridge.invoke('marker'), 300);";

  ASSERT_TRUE(windows_->open_window("shell"));
  WebKitWebView* shell = windows_->view("shell");
  loaded(shell);
  // What the page itself sees of the thrown error, to compare with what reached the log.
  js(shell, "window.__seen = []; addEventListener('error', (e) => __seen.push(`${e.message} @ ${e.filename}:${e.lineno}`)); return true");
  run_script(shell, raise);
  ASSERT_TRUE(run_until([&] { return sink_.has("shell", "marker"); }));
  const nlohmann::json seen = js(shell, "return __seen");
  ASSERT_EQ(seen.size(), 1u);
  const auto forwarded = sink_.forwarded("shell");
  for (const std::string& message : {seen[0].get<std::string>(), std::string("unhandledrejection: \"plain\""),
                                    std::string("unhandledrejection: no stack"), std::string("a 1")}) {
    SCOPED_TRACE(message);
    EXPECT_NE(std::ranges::find(forwarded, nlohmann::json{{"level", "error"}, {"message", message}}), forwarded.end())
        << nlohmann::json(forwarded).dump();
  }
  EXPECT_NE(seen[0].get<std::string>().find("boom @ vorn-ui://app/probe.js:1"), std::string::npos) << seen[0];

  ASSERT_TRUE(windows_->open_window("logs"));
  WebKitWebView* logs = windows_->view("logs");
  loaded(logs);
  run_script(logs, raise);
  ASSERT_TRUE(run_until([&] { return sink_.has("logs", "marker"); }));
  EXPECT_TRUE(sink_.forwarded("logs").empty());
}

}  // namespace
}  // namespace vorn::desktop::web

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace vorn::desktop::web {
namespace {

// Each view of the shell at the window's smallest size, as drawn and with
// its text twice as large (WebKit's text-only zoom, as large-print users
// read it): nothing a user reads runs off the side of the window or lies
// over something else. The pictures are for a person to look at.
TEST_F(WindowsTest, EveryViewHoldsAtTheSmallestSizeAndAtTwiceTheText) {
  sink_.answers = kit::daemon_answers();
  WebKitWebView* view = shell_at("tools", {820, 560});
  ASSERT_TRUE(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The controls, headings and cells a user reads: each inside the window,
  // none over another (a cell's own controls aside).
  const std::string check =
      "const shown = (e) => e.getClientRects().length > 0 && !e.closest('[hidden], [inert]');"
      "const items = [...document.querySelectorAll('.chrome button, .nav-item, .view-root :is(button, select, input,"
      "  h1, h2, [role=cell], .ct-sum-part, .logs-label, .logs-time, .logs-level, .logs-msg, .ar-time, .ar-tool,"
      "  .ar-model, .ar-cost, .bar-label, .bar-track, .spend-row > *, .settings-quit-link > span)')].filter(shown);"
      "const box = (e) => e.getBoundingClientRect();"
      "const outside = items.filter((e) => box(e).right > innerWidth + 1 || box(e).left < -1)"
      "  .map((e) => e.id || e.className || e.tagName);"
      "const over = [];"
      "for (let a = 0; a < items.length; a++) for (let b = a + 1; b < items.length; b++) {"
      "  const [x, y] = [items[a], items[b]];"
      "  if (x.contains(y) || y.contains(x)) continue;"
      "  const [r, q] = [box(x), box(y)];"
      "  if (Math.min(r.right, q.right) - Math.max(r.left, q.left) > 1 && Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top) > 1)"
      "    over.push(`${x.id || x.className || x.tagName} / ${y.id || y.className || y.tagName}`);"
      "}"
      "return { outside, over: over.slice(0, 5) };";
  for (const double zoom : {1.0, 2.0}) {
    webkit_settings_set_zoom_text_only(settings, zoom != 1.0);
    webkit_web_view_set_zoom_level(view, zoom);
    for (const char* name : {"tools", "activity", "logs", "diagnostics", "settings"}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(zoom));
      ASSERT_TRUE(windows_->open_window("shell", name));
      ASSERT_TRUE(run_until([&] {
        return js(view, std::string("return Boolean(document.querySelector('.view-root[data-view=\"") + name +
                            "\"] .view-head'))") == true;
      }));
      settle(300ms);
      const nlohmann::json seen = js(view, check);
      EXPECT_EQ(seen["outside"], nlohmann::json::array()) << seen;
      EXPECT_EQ(seen["over"], nlohmann::json::array()) << seen;
      screenshot(std::string("shell-820x560-") + (zoom == 1.0 ? "" : "text200-") + name);
      if (std::string_view(name) != "activity") continue;
      // With nothing chosen the list has the room: its first rows are in view.
      EXPECT_EQ(js(view, "const pane = document.querySelector('.activity-pane').getBoundingClientRect();"
                         "return [...document.querySelectorAll('.activity-row')].filter((r) =>"
                         "  r.getBoundingClientRect().bottom <= pane.bottom).length > 0"),
                true);
      js(view, "document.querySelector('.inspector-tab[data-tab=spend]').click(); return true");
      ASSERT_TRUE(run_until([&] { return js(view, "return Boolean(document.querySelector('.bar-row'))") == true; }));
      const nlohmann::json spend = js(view, check);
      EXPECT_EQ(spend["outside"], nlohmann::json::array()) << spend;
      EXPECT_EQ(spend["over"], nlohmann::json::array()) << spend;
      screenshot(std::string("shell-820x560-") + (zoom == 1.0 ? "" : "text200-") + "spend");
      js(view, "document.querySelector('.inspector-tab[data-tab=activity]').click(); return true");
    }
  }
}

// The daily cap and the notifications as the real window draws them: the
// cap row at 80 % and at the cap, and the notification list with the three
// kinds the service makes. The pictures are for a person to look at.
TEST_F(WindowsTest, TheCapRowAndTheNotificationListAsDrawn) {
  using nlohmann::json;
  sink_.answers = kit::daemon_answers();
  const auto with_cap = [&](double spent, bool reached) {
    json menu = kit::menu();
    menu["daily_cap"] = {{"cap_usd", 10.0}, {"spent_usd", spent}, {"resets_at", "2025-03-05T00:00:00Z"},
                         {"reached", reached}};
    sink_.answers["get_menu"] = menu;
  };
  sink_.answers["get_settings"] = {{"cost_cap_daily_usd", 10.0}, {"default_tier", nullptr},
                                   {"tool_tier_overrides", json::object()}, {"tool_data_share", json::object()},
                                   {"telemetry_enabled", false}, {"update_channel", "stable"}};
  sink_.answers["autostart_status"] = "Registered";
  const auto notice = [](std::string id, std::string kind, std::string title, std::string body, json link) {
    return json{{"id", id}, {"kind", kind}, {"title", title}, {"body", body}, {"created_at", "2025-03-04T05:06:07Z"},
                {"read", false}, {"deep_link", link}};
  };
  sink_.answers["list_notifications"] = json::array(
      {notice("update_available:1.4.0", "update_available", "Vorn Router 1.4.0 is available",
              "A new version of Vorn Router is ready to install. It is verified before it replaces this one.",
              "vorn://update/1.4.0"),
       notice("drift_detected:cline:ab12", "drift_detected", "Cline settings changed outside Vorn",
              "~/.cline/config.json was edited, so Cline may no longer route through Vorn. Review the change to keep "
              "it or put Vorn's settings back.",
              "vorn://drift/cline"),
       notice("budget_warning:2025-03-04:80", "budget_warning", "80% of your daily cap used",
              "$8.02 spent today against your $10.00 daily cap, which resets at 2025-03-05 00:00 (UTC+00:00).",
              "vorn://settings/cost-cap")});
  with_cap(8.02, false);
  WebKitWebView* view = shell_at("settings", {960, 680});
  ASSERT_TRUE(view);
  const auto standing = [&] {
    return js(view, "const n = document.querySelector('.settings-cap-standing'); return n ? n.textContent : ''");
  };
  ASSERT_TRUE(run_until([&] { return standing() != ""; }));
  EXPECT_EQ(standing(), "Today: $8.02 of $10.00 (80%). Resets at 00:00.");
  settle(300ms);
  screenshot("shell-960x680-cap-80");

  with_cap(10.25, true);
  ASSERT_TRUE(windows_->open_window("shell", "tools"));
  ASSERT_TRUE(windows_->open_window("shell", "settings"));
  ASSERT_TRUE(run_until([&] { return standing().get<std::string>().starts_with("Cap reached"); }));
  EXPECT_EQ(standing(), "Cap reached: $10.25 spent today of $10.00. New requests are refused until 00:00, when the "
                        "day's spend starts again.");
  settle(300ms);
  screenshot("shell-960x680-cap-100");

  ASSERT_TRUE(windows_->open_window("shell", "activity"));
  ASSERT_TRUE(run_until([&] {
    return js(view, "const t = document.querySelector('.inspector-tab[data-tab=notifications]');"
                    "if (t) t.click(); return document.querySelectorAll('.notice-row').length") == 3;
  }));
  settle(300ms);
  EXPECT_EQ(js(view, "return [...document.querySelectorAll('.notice-kind')].map((n) => n.textContent)"),
            json::array({"Daily cap", "Edited file", "Update"}));
  screenshot("shell-960x680-notifications");
}

}  // namespace
}  // namespace vorn::desktop::web
