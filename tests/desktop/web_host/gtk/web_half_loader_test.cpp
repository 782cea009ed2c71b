// The web half's loader with a source whose steps wait for the test, and a
// web half that records what it is asked: what an opening does at each
// moment of a load, under a private X server.
#include <gtk/gtk.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/bridge/command_sink.hpp"
#include "desktop/web_host/web_half_loader.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/kit/log_capture.hpp"

namespace vorn::desktop::web_host {
namespace {

using Outcome = std::expected<void, std::string>;
using testkit::run_until;

// What the web half was asked to fill: name, argument, the window shown
// for it meanwhile, and how many web processes were started ahead by then.
struct Filled {
  std::string name;
  std::string argument;
  GtkWidget* frame;
  int prewarmed = 0;
};

class RecordingHalf final : public windows::WebHalf {
 public:
  RecordingHalf(std::vector<Filled>& filled, int& prewarmed) : filled_(filled), prewarmed_(prewarmed) {}
  ~RecordingHalf() override {
    for (auto& [label, frame] : frames_) gtk_widget_destroy(frame.get());
  }

  WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) override {
    filled_.push_back({std::string(name), std::string(argument), frame.get(), prewarmed_});
    frames_[std::string(name)] = std::move(frame);
    return {};
  }
  WindowResult open_window(std::string_view name, std::string_view argument) override {
    filled_.push_back({std::string(name), std::string(argument), nullptr, prewarmed_});
    return {};
  }
  // Two steps; what the loop had to do meanwhile runs between them.
  bool prewarm() override {
    if (++prewarmed_ == 1) {
      between_ = false;
      g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
                      &between_, nullptr);
      return true;
    }
    ran_between_ = between_;
    return false;
  }
  static inline bool between_ = false;
  static inline bool ran_between_ = false;
  WindowResult close_window(std::string_view, std::string_view) override { return {}; }
  bool exists(std::string_view label) const override { return frames_.contains(std::string(label)); }
  WindowResult focus(std::string_view) override { return {}; }
  void emit(std::string_view, nlohmann::json) override {}

 private:
  std::vector<Filled>& filled_;
  int& prewarmed_;
  std::map<std::string, glib::Handle<GtkWidget>> frames_;
};

// The steps' outcomes, each given by the test when it lets the step end.
struct Gates {
  std::promise<Outcome> check;
  std::promise<Outcome> load;
  std::optional<std::string> make_fails;
  int made = 0;
  int prewarmed = 0;
  std::vector<Filled> filled;
};

class GatedSource final : public WebHalfSource {
 public:
  explicit GatedSource(Gates& gates)
      : gates_(gates), check_(gates.check.get_future()), load_(gates.load.get_future()) {}

  std::filesystem::path file() const override { return "/test/vorn-desktop-web.so"; }
  Outcome check() override { return check_.get(); }
  Outcome load() override { return load_.get(); }
  windows::WebHalfMade make(const windows::WebHalfNeeds&) override {
    ++gates_.made;
    if (gates_.make_fails) return std::unexpected(*gates_.make_fails);
    return std::make_unique<RecordingHalf>(gates_.filled, gates_.prewarmed);
  }

 private:
  Gates& gates_;
  std::future<Outcome> check_;
  std::future<Outcome> load_;
};

class NoCommands final : public bridge::CommandSink {
 public:
  bool invoke(std::string_view, std::string_view, nlohmann::json, bridge::Responder&&) override { return false; }
};

class NoEvents final : public runtime::EventSink {
 public:
  void emit(std::string_view, nlohmann::json) override {}
};

// The top-level window whose role is `label`; null when there is none.
GtkWindow* window_with_role(std::string_view label) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = all; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* role = gtk_window_get_role(window);
    if (role != nullptr && role == label && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
  }
  g_list_free(all);
  return found;
}

class WebHalfLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override { loader_ = make_loader(); }
  void TearDown() override {
    release(gates_.check);
    release(gates_.load);
    loader_.reset();
    testkit::settle(std::chrono::milliseconds(50));
  }

  std::unique_ptr<WebHalfLoader> make_loader() {
    return std::make_unique<WebHalfLoader>([this] { return std::make_unique<GatedSource>(gates_); },
                                           windows::WebHalfNeeds{.commands = commands_, .events = events_});
  }
  // The checks pass; the windows of the openings so far show.
  void checks_pass() { gates_.check.set_value({}); }
  // A step the test left waiting ends, so the loading thread does.
  static void release(std::promise<Outcome>& gate) {
    try {
      gate.set_value({});
    } catch (const std::future_error&) {
      // already given
    }
  }
  // The load and the making end: every waiting window gets its page.
  void load_ends() { gates_.load.set_value({}); }

  Gates gates_;
  NoCommands commands_;
  NoEvents events_;
  std::unique_ptr<WebHalfLoader> loader_;
};

TEST_F(WebHalfLoaderTest, AnOpeningReturnsAtOnceAndItsWindowShowsOnceTheChecksPassed) {
  ASSERT_TRUE(loader_->open_window("logs"));
  testkit::settle(std::chrono::milliseconds(100));
  EXPECT_EQ(window_with_role("logs"), nullptr) << "shown before the checks";
  EXPECT_TRUE(loader_->exists("logs"));

  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("logs") != nullptr; }));
  GtkWindow* shown = window_with_role("logs");
  EXPECT_TRUE(gates_.filled.empty());

  load_ends();
  ASSERT_TRUE(run_until([&] { return !gates_.filled.empty(); }));
  ASSERT_EQ(gates_.filled.size(), 1u);
  EXPECT_EQ(gates_.filled[0].name, "logs");
  EXPECT_EQ(gates_.filled[0].frame, GTK_WIDGET(shown)) << "filled in the window shown early";
  EXPECT_EQ(gates_.filled[0].prewarmed, 2) << "its web process started on steps before";

  // Once made, openings go to the web half itself.
  ASSERT_TRUE(loader_->open_window("diagnostics"));
  ASSERT_EQ(gates_.filled.size(), 2u);
  EXPECT_EQ(gates_.filled[1].frame, nullptr);
}

// The tray menu about to show makes the web half ahead, up to a web
// process for the first window, each step on its own; the opening then has
// its window and page at once.
TEST_F(WebHalfLoaderTest, PrepareMakesTheWebHalfAndAWebProcessAhead) {
  loader_->prepare();
  checks_pass();
  load_ends();
  ASSERT_TRUE(run_until([&] { return gates_.prewarmed == 2; }));
  EXPECT_TRUE(RecordingHalf::ran_between_) << "the loop's own work runs between the steps";
  EXPECT_EQ(gates_.made, 1);
  EXPECT_TRUE(gates_.filled.empty());
  ASSERT_TRUE(loader_->open_window("logs"));
  ASSERT_EQ(gates_.filled.size(), 1u) << "opened in the web half at once";
  EXPECT_EQ(gates_.filled[0].frame, nullptr);
  testkit::settle(std::chrono::milliseconds(100));
  EXPECT_EQ(gates_.made, 1);
  EXPECT_EQ(gates_.prewarmed, 2);
}

// Asking GTK for its dark variant reloads its theme; that is done while the
// module loads, not when the first window is asked for.
TEST_F(WebHalfLoaderTest, TheDarkThemeIsAskedForWhileTheModuleLoads) {
  GtkSettings* settings = gtk_settings_get_default();
  const auto dark = [settings] {
    gboolean on = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &on, nullptr);
    return on == TRUE;
  };
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  loader_->prepare();
  checks_pass();
  EXPECT_TRUE(run_until(dark));
  EXPECT_EQ(gates_.made, 0) << "the module is still loading";
}

TEST_F(WebHalfLoaderTest, OpeningsOfOneLabelDuringALoadShareOneWindowWithTheNewestArgument) {
  ASSERT_TRUE(loader_->open_window("shell"));
  ASSERT_TRUE(loader_->open_window("drift", "codex"));
  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("shell") != nullptr; }));
  ASSERT_TRUE(loader_->open_window("shell", "settings"));
  ASSERT_TRUE(loader_->open_window("drift", "codex"));
  load_ends();
  ASSERT_TRUE(run_until([&] { return gates_.filled.size() == 2; }));
  testkit::settle(std::chrono::milliseconds(100));
  ASSERT_EQ(gates_.filled.size(), 2u);
  EXPECT_EQ(gates_.filled[0].name, "shell");
  EXPECT_EQ(gates_.filled[0].argument, "settings");
  EXPECT_EQ(gates_.filled[1].name, "drift");
  EXPECT_EQ(gates_.filled[1].argument, "codex");
}

TEST_F(WebHalfLoaderTest, AnOpeningClosedDuringALoadIsNotFilled) {
  ASSERT_TRUE(loader_->open_window("logs"));
  ASSERT_TRUE(loader_->open_window("inspector"));
  ASSERT_TRUE(loader_->open_window("wizard"));
  ASSERT_TRUE(loader_->close_window("wizard"));  // before its window shows
  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("inspector") != nullptr; }));
  ASSERT_TRUE(loader_->close_window("logs"));
  gtk_widget_destroy(GTK_WIDGET(window_with_role("inspector")));  // as the user closes it
  EXPECT_FALSE(loader_->exists("logs"));
  EXPECT_FALSE(loader_->exists("inspector"));
  EXPECT_FALSE(loader_->exists("wizard"));
  load_ends();
  testkit::settle(std::chrono::milliseconds(300));
  EXPECT_TRUE(gates_.filled.empty());
  EXPECT_EQ(window_with_role("logs"), nullptr);
  EXPECT_EQ(window_with_role("inspector"), nullptr);
}

// A second launch during a load finds the wizard's window waiting, and
// focuses it rather than ask for another.
TEST_F(WebHalfLoaderTest, AWaitingWindowCountsForTheHandOver) {
  ASSERT_TRUE(loader_->open_window("wizard"));
  EXPECT_TRUE(loader_->exists("wizard"));
  EXPECT_TRUE(loader_->focus("wizard")) << "not shown yet: it takes the focus when shown";
  EXPECT_FALSE(loader_->focus("logs"));
  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("wizard") != nullptr; }));
  EXPECT_TRUE(loader_->focus("wizard"));
}

TEST_F(WebHalfLoaderTest, AnUnknownWindowFailsAtOnceAndStartsNothing) {
  EXPECT_EQ(loader_->open_window("nothing"), WindowResult(std::unexpected("no window named \"nothing\"")));
  EXPECT_FALSE(loader_->exists("nothing"));
  ASSERT_TRUE(loader_->open_window("logs"));
  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("logs") != nullptr; }));
  EXPECT_EQ(loader_->open_window("nothing"), WindowResult(std::unexpected("no window named \"nothing\"")));
}

// A failure at any step is one error line; the windows shown for the load
// close, and every later opening fails with the reason.
TEST_F(WebHalfLoaderTest, AFailedLoadClosesItsWindowsAndFailsLaterOpenings) {
  struct Case {
    const char* name;
    Outcome check;
    Outcome load;
    std::optional<std::string> make_fails;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"checks fail", std::unexpected("no sandbox"), {}, std::nullopt, "no sandbox"},
      {"load fails", {}, std::unexpected("undefined symbol"), std::nullopt, "undefined symbol"},
      {"web half not made", {}, {}, std::string("page bridge: no home directory"), "page bridge: no home directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loader_.reset();
    gates_ = Gates{};
    gates_.make_fails = c.make_fails;
    loader_ = make_loader();
    testkit::LogCapture log;
    ASSERT_TRUE(loader_->open_window("logs"));
    gates_.check.set_value(c.check);
    if (c.check) {
      ASSERT_TRUE(run_until([] { return window_with_role("logs") != nullptr; }));
    }
    gates_.load.set_value(c.load);
    ASSERT_TRUE(run_until([&] { return log.contains("web half not loaded"); }));
    EXPECT_EQ(log.count("error vorn_desktop: web half not loaded"), 1u);
    EXPECT_EQ(window_with_role("logs"), nullptr);
    EXPECT_FALSE(loader_->exists("logs"));
    EXPECT_EQ(loader_->open_window("logs"), WindowResult(std::unexpected("web half not loaded: " + c.reason)));
    testkit::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(log.count("error "), 1u);
    EXPECT_TRUE(gates_.filled.empty());
  }
}

// A quit while the module loads: the loader waits for its thread, and what
// the thread reports afterwards finds no loader.
TEST_F(WebHalfLoaderTest, AQuitDuringALoadLeavesNothingBehind) {
  ASSERT_TRUE(loader_->open_window("logs"));
  checks_pass();
  ASSERT_TRUE(run_until([] { return window_with_role("logs") != nullptr; }));
  load_ends();
  loader_.reset();
  testkit::settle(std::chrono::milliseconds(300));
  EXPECT_EQ(window_with_role("logs"), nullptr);
  EXPECT_TRUE(gates_.filled.empty());
}

}  // namespace
}  // namespace vorn::desktop::web_host
