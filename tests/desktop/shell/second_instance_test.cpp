#include <glib.h>

#include <set>

#include <gtest/gtest.h>

#include "desktop/shell/deep_link.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/shell/single_instance.hpp"
#include "desktop/windows/window_catalogue.hpp"
#include "tests/kit/log_capture.hpp"

namespace vorn::desktop::shell {
namespace {

// Open windows by label; records what the hand-over asked of them.
class FakeWindows final : public windows::WindowControl {
 public:
  explicit FakeWindows(std::set<std::string, std::less<>> open) : open_(std::move(open)) {}

  bool exists(std::string_view label) const override { return open_.contains(label); }
  runtime::WindowResult focus(std::string_view label) override {
    calls.push_back("focus " + std::string(label));
    if (focus_fails) return std::unexpected("no surface");
    return {};
  }
  runtime::WindowResult open_window(std::string_view name, std::string_view argument = {}) override {
    calls.push_back("open " + std::string(name) + std::string(argument));
    if (open_fails) return std::unexpected("creation failed");
    return {};
  }
  runtime::WindowResult close_window(std::string_view name, std::string_view argument = {}) override {
    calls.push_back("close " + std::string(name) + std::string(argument));
    return {};
  }

  std::vector<std::string> calls;
  bool focus_fails = false;
  bool open_fails = false;

 private:
  std::set<std::string, std::less<>> open_;
};

// The hand-over names windows in a list of its own, which holds labels of no
// window of ours too; the catalogue's must be there.
TEST(SecondInstance, ItsWindowsAreTheCataloguesOrNoneOfOurs) {
  const std::set<std::string_view> not_ours = {"settings", "connected-tools"};
  for (const std::string_view label : kHandOverFocusOrder) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(windows::find_window_row(label) != nullptr || not_ours.contains(label));
  }
}

// With a tray, the first open window in the hand-over's focus order comes
// forward, else the wizard opens; with none the launch is the only way back
// in: the shell comes to the front whatever else is open, and a wizard
// under way above it.
TEST(SecondInstance, FocusesTheFirstListedWindowElseOpensTheWizard) {
  struct Case {
    const char* name;
    std::set<std::string, std::less<>> open;
    std::vector<std::string> calls;
    TrayShown tray = TrayShown::Yes;
  };
  const std::vector<Case> cases{
      {"no window", {}, {"open wizard"}},
      {"only the shell", {"shell"}, {"open wizard"}},
      {"only drift dialogs", {"drift-codex"}, {"open wizard"}},
      {"the inspector", {"inspector", "shell"}, {"focus inspector"}},
      {"wizard and logs", {"logs", "wizard"}, {"focus wizard"}},
      {"diagnostics before logs", {"logs", "diagnostics"}, {"focus diagnostics"}},
      {"settings before the inspector", {"inspector", "settings"}, {"focus settings"}},
      // Without a tray.
      {"no tray, no window", {}, {"open shell"}, TrayShown::No},
      {"no tray, the shell", {"shell"}, {"open shell"}, TrayShown::No},
      {"no tray, the inspector", {"inspector"}, {"open shell"}, TrayShown::No},
      {"no tray, the wizard", {"wizard", "logs"}, {"open shell", "focus wizard"}, TrayShown::No},
  };
  EventHub hub;
  DeepLinks links(hub);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows windows(c.open);
    testkit::LogCapture log;
    on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop"}, "/", c.tray);
    EXPECT_EQ(windows.calls, c.calls);
    EXPECT_TRUE(log.lines().empty());
  }
}

// The autostart entry run while Vorn already runs (a second log-in runner,
// say) changes nothing, with a tray or without; only that flag counts.
TEST(SecondInstance, ALaunchInTheBackgroundOpensNothing) {
  EventHub hub;
  DeepLinks links(hub);
  for (const TrayShown tray : {TrayShown::Yes, TrayShown::No}) {
    FakeWindows windows({"logs"});
    on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop", "--background"}, "/", tray);
    EXPECT_TRUE(windows.calls.empty());
  }
  EXPECT_TRUE(launched_in_background(std::vector<std::string>{"/opt/vorn/vorn-desktop", "--background"}));
  EXPECT_FALSE(launched_in_background(std::vector<std::string>{"--background"})) << "the program's own name";
  EXPECT_FALSE(launched_in_background(std::vector<std::string>{"vorn-desktop", "--background=1"}));
  EXPECT_FALSE(launched_in_background(std::vector<std::string>{"vorn-desktop", "vorn://auth?token=x"}));
}

TEST(SecondInstance, FailuresAreLoggedAndNothingIsRetried) {
  EventHub hub;
  DeepLinks links(hub);
  {
    FakeWindows windows({"logs"});
    windows.focus_fails = true;
    testkit::LogCapture log;
    on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop"}, "/");
    EXPECT_EQ(windows.calls, std::vector<std::string>{"focus logs"});
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"warning vorn_desktop: single-instance focus failed e=no surface label=logs"});
  }
  for (const auto& [tray, line] : {std::pair{TrayShown::Yes, "warning vorn_desktop: single-instance wizard open failed "
                                                             "e=creation failed"},
                                   std::pair{TrayShown::No, "warning vorn_desktop: single-instance shell open failed "
                                                            "e=creation failed"}}) {
    FakeWindows windows({});
    windows.open_fails = true;
    testkit::LogCapture log;
    on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop"}, "/", tray);
    EXPECT_EQ(log.lines(), std::vector<std::string>{line});
  }
}

TEST(SecondInstance, ALinkIsAnnouncedBeforeTheWindowStep) {
  // As on the main loop's thread: events are delivered at once.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  EventHub hub;
  DeepLinks links(hub);
  FakeWindows windows({"wizard"});
  std::vector<std::string> seen;
  hub.listen(std::string(kNewUrlEvent), [&](const nlohmann::json& payload) {
    seen.push_back(payload.dump());
    EXPECT_TRUE(windows.calls.empty()) << "link first";
  });
  on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop", "VORN://auth?state=x"}, "/");
  on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop", "https://x"}, "/");
  on_second_instance(windows, links, std::vector<std::string>{"vorn-desktop", "vorn://a", "extra"}, "/");
  EXPECT_EQ(seen, std::vector<std::string>{R"(["vorn://auth?state=x"])"});
  EXPECT_EQ(links.current(), std::vector<std::string>{"vorn://auth?state=x"});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"focus wizard", "focus wizard", "focus wizard"}));
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace vorn::desktop::shell
