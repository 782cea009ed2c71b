/*
 * Runs the bridge in real WebKitGTK views: it opens smoke pages in GTK windows, calls their
 * window.smoke functions through js(), and checks the results against what reached the command
 * sink, the window log or a loopback port. The suite builds one Bridge, one sink and one log for
 * all its tests, so a test compares counts with an earlier reading or clears the log first. open()
 * returns after waiting for window.smoke to exist, and load() does the same for a later page.
 * Events, navigation and closing go on in the main loop, so tests turn it with run_until() or
 * settle() before they look.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "core/build_config.hpp"
#include "desktop/bridge/reply_envelope.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/gtk_window_ops.hpp"
#include "desktop/config/page_uri.hpp"
#include "desktop/glib/signal.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/page_script.hpp"
#include "tests/desktop/kit/webkit_data.hpp"

namespace vorn::desktop::assets {
std::span<const EmbeddedAsset> smoke_pages();
}

namespace vorn::desktop::bridge {
namespace {

using namespace std::chrono_literals;
using testkit::js;
using testkit::run_until;
using testkit::settle;
using web::Bridge;
using web::BridgeOptions;
using web::GtkWindowOps;

// Commands of the smoke pages, answered as the command layer would.
class SmokeSink : public CommandSink {
 public:
  bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args,
              Responder&& responder) override {
    // Counts unknown commands too, since the entry is made before the command is looked at.
    ++calls[std::string(cmd)];
    labels.emplace_back(label);
    if (cmd == "daemon_status") {
      responder.resolve({{"proxy_state", "running"}, {"api_key_configured", true}});
    } else if (cmd == "list_tools") {
      // The first call fails for want of the token, as after a daemon restart.
      if (calls["list_tools"] % 2 == 1) {
        // The count already includes this call, so odd calls fail and even ones succeed. A page
        // that repeats the command once uses two calls and leaves the count even, ready for the
        // next test.
        responder.reject(ipc_error_value("unauthorized", "missing token"));
      } else {
        responder.resolve(nlohmann::json::array());
      }
    } else if (cmd == "get_menu") {
      // The nested braces around the tool make "tools" an array holding one object, not the object
      // itself.
      responder.resolve({{"status", {{"proxy_state", "running"}}},
                         {"tools", {{{"status", "routed"}, {"descriptor", nlohmann::json::object()}}}}});
    } else if (cmd == "fail_ipc") {
      responder.reject(ipc_error_value("drift", "config changed outside Vorn"));
    } else if (cmd == "echo") {
      responder.resolve(args);
    } else {
      return false;
    }
    return true;
  }
  std::map<std::string, int> calls;
  std::vector<std::string> labels;
};

// Records each window operation before the GTK window carries it out.
class RecordingOps : public WindowOps {
 public:
  RecordingOps(WebKitWebView* view, std::vector<std::string>& log) : real_(view), log_(log) {}
  void close() override { log_.push_back("close"); real_.close(); }
  void minimize() override { log_.push_back("minimize"); real_.minimize(); }
  void toggle_maximize() override { log_.push_back("toggle_maximize"); real_.toggle_maximize(); }
  bool start_dragging() override {
    // Logged before the real call, so a drag that the window refuses for want of a held button
    // still shows in the log.
    log_.push_back("start_dragging");
    return real_.start_dragging();
  }

 private:
  GtkWindowOps real_;
  // A reference to a log owned elsewhere, which must outlive this object; the entries can then be
  // read after the window has closed.
  std::vector<std::string>& log_;
};

// Counts connections to a loopback port that no page may reach.
class LoopbackListener {
 public:
  LoopbackListener() : service_(glib::adopt(g_socket_service_new())) {
    // Port 0 lets the system pick a free port. The one it picked is read from the effective
    // address below.
    auto address = glib::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    GSocketAddress* effective = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr);
    // The caller owns the address handed back, so it is adopted and released at the end of the
    // constructor.
    auto bound = glib::adopt(effective);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    // The handler captures `this`, so the listener must stay at the address where it was built.
    incoming_ = glib::connect<gboolean(GSocketService*, GSocketConnection*, GObject*)>(
        service_.get(), "incoming", [this](GSocketService*, GSocketConnection*, GObject*) -> gboolean {
          ++connections_;
          // FALSE lets other handlers of the signal run; the connection is only counted here, not
          // served.
          return FALSE;
        });
    // Connections are accepted from the main loop, so connections() is up to date only after the
    // loop has been turned.
    g_socket_service_start(service_.get());
  }
  ~LoopbackListener() { g_socket_service_stop(service_.get()); }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  glib::Handle<GSocketService> service_;
  glib::SignalConnection incoming_;
  int port_ = 0;
  int connections_ = 0;
};

// One window holding one bridge view; destroyed with the test unless the page closed it.
struct TestWindow {
  ~TestWindow() {
    // Dropping the handle would give up only the test's own reference. GTK keeps a top-level
    // window until it is destroyed, and `destroyed` prevents a second attempt.
    if (!destroyed) gtk_widget_destroy(window.get());
  }
  glib::Handle<GtkWidget> window;
  glib::Handle<WebKitWebView> view;
  bool destroyed = false;
  glib::SignalConnection destroy;
};

class BridgeSmoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps runs at the same time apart. Ids are reused, so what an earlier run may
    // have left under this name is removed first.
    data_dir_ = std::filesystem::temp_directory_path() / ("vorn-bridge-smoke-" + std::to_string(getpid()));
    testkit::remove_webkit_data(data_dir_);
    pages_.assign(assets::ui_assets().begin(), assets::ui_assets().end());
    pages_.insert(pages_.end(), assets::smoke_pages().begin(), assets::smoke_pages().end());
    // Appending one table to another does not keep the keys in order across both, so the joined
    // list is sorted by key.
    std::ranges::sort(pages_, {}, &assets::EmbeddedAsset::key);
    BridgeOptions options;
    options.data_dir = data_dir_ / "webkit";
    options.assets = pages_;
    // A view gets its own RecordingOps, but they all write to the one static log, which is why a
    // test that reads it clears it first.
    options.window_ops = [](WebKitWebView* view) { return std::make_unique<RecordingOps>(view, window_log_); };
    auto made = Bridge::create(sink_, std::move(options));
    ASSERT_TRUE(made) << made.error();
    bridge_ = std::move(*made);
  }
  static void TearDownTestSuite() {
    // The bridge goes first, so that the folder is removed only when its user is gone.
    bridge_.reset();
    testkit::remove_webkit_data(data_dir_);
  }

  std::unique_ptr<TestWindow> open(const std::string& label, const std::string& uri) {
    auto w = std::make_unique<TestWindow>();
    // GTK holds the first reference to a top-level window, so the test retains one of its own,
    // which stays valid after the page closes the window.
    w->window = glib::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(GTK_WINDOW(w->window.get()), 640, 420);
    gtk_window_set_title(GTK_WINDOW(w->window.get()), label.c_str());
    // An extra start-up script: records what failed to load and what the policy stopped.
    static const std::vector<std::string> kRecorder = {
        "window.__loadErrors = []; window.__violations = [];"
        "addEventListener('error', (e) => __loadErrors.push(String(e.target && (e.target.src || e.target.href))), true);"
        "document.addEventListener('securitypolicyviolation', (e) => __violations.push(e.effectiveDirective));"};
    // Load errors of elements do not bubble up to the window, so the recorder above listens in the
    // capture phase, which is the `true` at the end of its first listener.
    w->view = bridge_->create_view(label, kRecorder);
    gtk_container_add(GTK_CONTAINER(w->window.get()), GTK_WIDGET(w->view.get()));
    TestWindow* raw = w.get();
    // The raw pointer stays good when `w` is returned: moving the unique_ptr does not move the
    // TestWindow it points to.
    w->destroy = glib::connect<void(GtkWidget*)>(w->window.get(), "destroy", [raw](GtkWidget*) { raw->destroyed = true; });
    gtk_widget_show_all(w->window.get());
    // A failed ASSERT leaves load() only. The window is still returned, and the test goes on with
    // the failure recorded.
    load(w->view.get(), uri);
    return w;
  }

  static void load(WebKitWebView* view, const std::string& uri) {
    bool finished = false;
    // Connected before the load starts, so the event cannot be missed. WebKit reports FINISHED
    // after a failed load too, so it is the wait for window.smoke below that shows the page is
    // really running.
    auto watch = glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed", [&](WebKitWebView*, WebKitLoadEvent e) { finished |= e == WEBKIT_LOAD_FINISHED; });
    webkit_web_view_load_uri(view, uri.c_str());
    ASSERT_TRUE(run_until([&] { return finished; })) << uri;
    // Module scripts run after the load event of their imports; wait for window.smoke.
    ASSERT_TRUE(run_until([&] { return js(view, "return typeof window.smoke === 'object'") == true; })) << uri;
  }

  static void screenshot(WebKitWebView* view, const std::string& name) {
    const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("bridge-smoke-" + name + ".png")).string();
    struct Shot {
      std::string path;
      bool done = false;
    } shot{path};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // A C callback cannot capture, so the path and the flag travel through the data pointer.
          // `shot` is on the caller's stack, which is why the caller waits for `done`.
          auto* s = static_cast<Shot*>(data);
          if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            cairo_surface_write_to_png(surface, s->path.c_str());
            cairo_surface_destroy(surface);
          }
          // Set even when there was no surface to save, so the wait ends either way and proves
          // that the callback ran, not that a picture was written.
          s->done = true;
        },
        &shot);
    EXPECT_TRUE(run_until([&] { return shot.done; }));
  }

  static std::string page(std::string_view name, std::initializer_list<config::QueryParameter> query = {}) {
    return config::page_uri("smoke/" + std::string(name), query);
  }

  static inline SmokeSink sink_;
  static inline std::vector<std::string> window_log_;
  static inline std::vector<assets::EmbeddedAsset> pages_;
  static inline std::filesystem::path data_dir_;
  static inline std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeSmoke, CommandsRejectionsAndVersionThroughTheSharedModules) {
  auto w = open("shell", page("bridge.html"));
  WebKitWebView* view = w->view.get();
  // The extra parentheses around the expected value keep the macro from taking the commas inside
  // the braces as argument separators.
  EXPECT_EQ(js(view, "return await smoke.status()"),
            (nlohmann::json{{"value", {{"proxy_state", "running"}, {"api_key_configured", true}}}}));
  // ipc.js repeats a command once after "unauthorized".
  const int before = sink_.calls["list_tools"];
  EXPECT_EQ(js(view, "return await smoke.tools()"), (nlohmann::json{{"value", nlohmann::json::array()}}));
  // One call by the page costs two in the sink: the odd one is answered "unauthorized" and the
  // repeat gets the empty array. From 0 the count goes to 2.
  EXPECT_EQ(sink_.calls["list_tools"], before + 2);
  EXPECT_EQ(js(view, "return await smoke.menuHero()"),
            (nlohmann::json{{"count", 1}, {"label", "tool connected"}, {"sub", "Routing through Vorn Router"}, {"running", true}}));
  EXPECT_EQ(js(view, "return await smoke.invoke('fail_ipc', {})"),
            (nlohmann::json{{"error", {{"code", "drift"}, {"message", "config changed outside Vorn"}}}}));
  EXPECT_EQ(js(view, "return await smoke.invoke('no_such_command', {})"),
            (nlohmann::json{{"error", "command no_such_command not found"}}));
  // The doubled backslash leaves the escape for JavaScript to read, so the page sends a real
  // U+2028 along with a quote and an end tag, and all must come back unchanged.
  EXPECT_EQ(js(view, "return await smoke.invoke('echo', {text: 'a\\u2028\"</script>'})"),
            (nlohmann::json{{"value", {{"text", "a\u2028\"</script>"}}}}));
  EXPECT_EQ(js(view, "return await smoke.version()"), (nlohmann::json{{"value", core::build::kVersion}}));
  EXPECT_EQ(sink_.labels.back(), "shell");
  screenshot(view, "shell");
}

TEST_F(BridgeSmoke, PolicyBlocksInlineScriptButNotStylesOrDataImages) {
  auto w = open("shell", page("bridge.html"));
  const nlohmann::json seen = js(w->view.get(), "return smoke.page()");
  EXPECT_EQ(seen["inlineRan"], false);
  EXPECT_EQ(seen["styledWidth"], 123);
  EXPECT_EQ(seen["dataImageWidth"], 24);
  EXPECT_EQ(seen["bridgeFrozen"], true);
  EXPECT_EQ(seen["utf8"], "Routing \u2014 \u201cInspector\u201d \u2026");
  // Style sheets, classic and module scripts and images all loaded; only the inline script was stopped.
  EXPECT_EQ(js(w->view.get(), "return window.__loadErrors"), nlohmann::json::array());
  // In braces, a single string makes an array of one element, so exactly one violation is
  // expected.
  EXPECT_EQ(js(w->view.get(), "return window.__violations"), (nlohmann::json{"script-src-elem"}));
  EXPECT_EQ(js(w->view.get(), "return document.getElementById('close').dataset.wired"), "close");
}

TEST_F(BridgeSmoke, ListenUnlistenAndNoEventsAfterAReload) {
  auto w = open("shell", page("bridge.html"));
  WebKitWebView* view = w->view.get();
  ASSERT_EQ(js(view, "return await smoke.listenPing()"), true);
  ASSERT_TRUE(bridge_->listening(view, "smoke://ping"));
  bridge_->emit("smoke://other", "not heard");
  bridge_->emit("smoke://ping", {{"n", 1}, {"text", "</script>\u2028\""}});
  // The page runs in a process of its own, so the event is waited for instead of being expected as
  // soon as emit() returns.
  ASSERT_TRUE(run_until([&] { return js(view, "return smoke.pings().length") == 1; }));
  EXPECT_EQ(js(view, "return smoke.pings()[0]"),
            (nlohmann::json{{"event", "smoke://ping"}, {"payload", {{"n", 1}, {"text", "</script>\u2028\""}}}}));
  screenshot(view, "event");

  ASSERT_EQ(js(view, "return smoke.stopPing()"), true);
  // The script above does not await stopPing(), so the test waits until the bridge has dropped the
  // event; emitting earlier could still reach the page.
  ASSERT_TRUE(run_until([&] { return !bridge_->listening(view, "smoke://ping"); }));
  bridge_->emit("smoke://ping", 2);
  // There is nothing to wait for when no event should come, so the loop is turned for a while to
  // give a wrong delivery its chance.
  settle();
  EXPECT_EQ(js(view, "return smoke.pings().length"), 1);

  // A reload starts a page with no listeners, whatever the old page had.
  ASSERT_EQ(js(view, "return await smoke.listenPing()"), true);
  ASSERT_TRUE(bridge_->listening(view, "smoke://ping"));
  // The old page is left while still listening, so it is the load itself that must clear the
  // view's events.
  load(view, page("bridge.html"));
  EXPECT_FALSE(bridge_->listening(view, "smoke://ping"));
  bridge_->emit("smoke://ping", 3);
  settle();
  EXPECT_EQ(js(view, "return smoke.pings().length"), 0);
}

TEST_F(BridgeSmoke, RemoteResourcesAndNavigationMakeNoConnection) {
  LoopbackListener listener;
  auto w = open("shell", page("remote.html", {{"port", std::to_string(listener.port())}}));
  WebKitWebView* view = w->view.get();
  const nlohmann::json outcome = js(view, "return await smoke.tryAll()");
  EXPECT_EQ(outcome["fetched"], "refused");
  // The whole list is compared, so each kind of request has to be stopped: a fetch, a frame, an
  // image and a style sheet.
  EXPECT_EQ(outcome["violations"], (nlohmann::json{"connect-src", "frame-src", "img-src", "style-src-elem"}));
  const std::string before = webkit_web_view_get_uri(view);
  EXPECT_EQ(js(view, "return smoke.navigate()"), true);
  // A navigation goes on after the script has returned, so it gets half a second to go wrong
  // before the address and the count are read.
  settle(500ms);
  EXPECT_EQ(webkit_web_view_get_uri(view), before);
  EXPECT_EQ(listener.connections(), 0);
  screenshot(view, "remote");
}

// WebKit opens these connections itself, before any policy is asked.
TEST_F(BridgeSmoke, PreconnectAndNewWindowLinksMakeNoConnection) {
  struct Row {
    const char* name;
    const char* call;
  };
  const Row rows[] = {
      {"preconnect", "return smoke.preconnect()"},
      {"link to a new window", "return smoke.openBlank()"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new listener for each row, so that a connection can be put down to that row alone.
    LoopbackListener listener;
    auto w = open("shell", page("remote.html", {{"port", std::to_string(listener.port())}}));
    EXPECT_EQ(js(w->view.get(), row.call), true);
    settle(500ms);
    EXPECT_EQ(listener.connections(), 0);
    // Our own pages still load.
    load(w->view.get(), page("bridge.html"));
    // The width comes from a style sheet, so this shows that the page's resources loaded as well,
    // not just its document.
    EXPECT_EQ(js(w->view.get(), "return smoke.page().styledWidth"), 123);
  }
}

TEST_F(BridgeSmoke, DriftDialogClosesOnlyThroughTheDocument) {
  auto w = open("drift-codex", page("drift.html", {{"tool", "codex"}}));
  WebKitWebView* view = w->view.get();
  window_log_.clear();
  EXPECT_EQ(js(view, "return await smoke.tools()"), (nlohmann::json{{"value", nlohmann::json::array()}}));
  EXPECT_EQ(js(view, "return await smoke.bridgeClose()"), (nlohmann::json{{"error", "close is not allowed in window drift-codex"}}));
  // The refusal must come before the window operations are reached, so even the log entry made
  // ahead of the real close is missing.
  EXPECT_TRUE(window_log_.empty());
  EXPECT_FALSE(w->destroyed);
  screenshot(view, "drift");
  // The script's own result is ignored; the destroyed window is the evidence, and it may come
  // after the call returns.
  js(view, "return smoke.documentClose()");
  EXPECT_TRUE(run_until([&] { return w->destroyed; }));
}

TEST_F(BridgeSmoke, APagesControlsReachTheWindowOperations) {
  auto w = open("logs", page("bridge.html"));
  WebKitWebView* view = w->view.get();
  screenshot(view, "logs");
  window_log_.clear();
  js(view, "document.getElementById('minimize').click(); return true");
  js(view, "document.getElementById('maximize').click(); return true");
  // A press on the bar asks to drag; with no button really held it is refused.
  js(view, "document.querySelector('.title').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0, detail: 1})); return true");
  // Close has to wait for the other three, because it destroys the window and the page with it.
  ASSERT_TRUE(run_until([&] { return window_log_.size() == 3; })) << nlohmann::json(window_log_).dump();
  js(view, "document.getElementById('close').click(); return true");
  ASSERT_TRUE(run_until([&] { return w->destroyed; }));
  EXPECT_EQ(window_log_, (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "close"}));
}

TEST_F(BridgeSmoke, ForeignPageGetsNoBridgeAndItsMessagesAreRefused) {
  auto w = open("shell", page("bridge.html"));
  WebKitWebView* view = w->view.get();
  // Our navigation policy never lets a view reach another origin; step past
  // it here to show that the message check holds on its own.
  const gulong policy = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
                                              0, nullptr, nullptr, nullptr);
  // 0 means that no handler was found, in which case nothing would be blocked and the test would
  // not show what it is meant to.
  ASSERT_NE(policy, 0u);
  // Never unblocked, which is fine because the view belongs to this test alone.
  g_signal_handler_block(view, policy);
  // load() cannot be used here: it waits for window.smoke, which this page does not define.
  bool finished = false;
  auto watch = glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed", [&](WebKitWebView*, WebKitLoadEvent e) { finished |= e == WEBKIT_LOAD_FINISHED; });
  webkit_web_view_load_html(view, "<!doctype html><p>foreign</p>", "vorn-ui://other/index.html");
  ASSERT_TRUE(run_until([&] { return finished; })) << webkit_web_view_get_uri(view);
  EXPECT_EQ(js(view, "return typeof window.__vornBridge"), "undefined");
  const int calls = sink_.calls["echo"];
  // Without __vornBridge the page can still post to the WebKit message handler directly, so the
  // check of the page's origin is what has to stop it.
  const nlohmann::json reply = js(view,
      "return await window.webkit.messageHandlers.vornBridge.postMessage("
      "JSON.stringify({kind: 'invoke', cmd: 'echo', args: {secret: 'x'}}))");
  // The reply reaches the page as JSON text, so js() yields a string that has to be parsed once
  // more.
  EXPECT_EQ(nlohmann::json::parse(reply.get<std::string>()),
            (nlohmann::json{{"ok", false}, {"error", "echo refused: the page is not from vorn-ui://app"}}));
  EXPECT_EQ(sink_.calls["echo"], calls);
}

TEST_F(BridgeSmoke, WebsiteDataLivesInAPrivateFolder) {
  struct stat info {};
  ASSERT_EQ(stat((data_dir_ / "webkit").c_str(), &info), 0);
  // The mask strips the file type bits from st_mode; 0700 leaves access to the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vorn::desktop::bridge

int main(int argc, char** argv) {
  // GTK must be started before any widget is made. It also takes its own options out of argv
  // before GoogleTest reads the rest.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

