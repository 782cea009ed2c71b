// What a screen reader finds in the desktop's windows: the real pages in real
// WebKitGTK views, read through AT-SPI by accessible_controls.py as an
// assistive technology reads them, under a private X server and session bus
// (which starts the accessibility bus when asked).
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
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
#include "tests/desktop/web/webkit_kit.hpp"

namespace vorn::desktop::web {
namespace {

using kit::CannedSink;
using nlohmann::json;
using testkit::js;
using testkit::run_until;

struct Control {
  std::string role;
  std::string name;
  bool checked = false;
};

std::ostream& operator<<(std::ostream& out, const Control& c) {
  return out << c.role << " \"" << c.name << "\"" << (c.checked ? " (checked)" : "");
}

class AccessibilityTreeTest : public kit::WindowsSuite<CannedSink> {
 protected:
  static void SetUpTestSuite() {
    sink_.answers = kit::daemon_answers();
    WindowsSuite::SetUpTestSuite();
  }
  void SetUp() override {
    WindowsSuite::SetUp();
    kit::rest_pointer_in_corner();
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
  static std::string walk(const std::string& title) { return kit::read_window("controls", title); }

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
};

struct ViewCase {
  const char* view;
  std::string ready;               // a page condition: the view has drawn its data
  std::vector<Control> expected;   // controls a screen reader must find, as it must speak them
};

// A switch says which tool it wires and whether it is on; an icon-only
// button says what it does; a field is named by its visible label.
TEST_F(AccessibilityTreeTest, EveryControlOfTheShellsViewsHasARoleAndAName) {
  const std::vector<Control> chrome = {{"push button", "View live routing, Live", false},
                                       {"push button", "Pause routing", false},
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
       {{"combo box", "Last lines", false}, {"combo box", "Level", false}, {"entry", "Search logs", false},
        {"check box", "Auto-refresh", true}}},
      {"diagnostics", "document.querySelector('#health-body:not([hidden])')",
       {{"page tab", "Routing Test", false}, {"push button", "Look for tools again", false}}},
      {"settings", "document.getElementById('default-tier')",
       {{"combo box", "Default tier", false}, {"entry", "Cost cap", false},
        {"check box", "Allow prompt + response capture for Codex CLI", true}}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.view);
    ASSERT_TRUE(open("shell", c.view, "shell", c.ready));
    std::vector<Control> wanted = chrome;
    wanted.insert(wanted.end(), c.expected.begin(), c.expected.end());
    // The shell is titled as the view it shows.
    std::string title = c.view;
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    expect_controls(title + " \u2014 Vorn Router", wanted);
  }
}

TEST_F(AccessibilityTreeTest, TheWizardWindowsControlsHaveRolesAndNames) {
  ASSERT_TRUE(open("wizard", "", "wizard", "document.querySelector('.screen.active[data-screen=found] .tool-row')"));
  // Its frame's close button: the header bar's, with no window manager here.
  expect_controls("Set-up \u2014 Vorn Router", {{"push button", "Close", false},
                                                {"check box", "Cursor ~/.cursor/config.json", true},
                                                {"push button", "Skip for now", false},
                                                {"push button", "Connect 2 tools & route", false}});
}

TEST_F(AccessibilityTreeTest, TheDriftDialogsControlsHaveRolesAndNames) {
  ASSERT_TRUE(open("drift", "cline", "drift-cline", "document.querySelector('.drift-card')"));
  expect_controls("Settings edited \u2014 Vorn Router", {{"push button", "Close", false},
                                              {"push button", "Keep my edits", false},
                                              {"push button", "Show changes", false},
                                              {"push button", "Apply Vorn's version", false}});
}

}  // namespace
}  // namespace vorn::desktop::web

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
