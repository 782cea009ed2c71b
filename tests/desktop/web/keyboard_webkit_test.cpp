// The desktop's windows driven by the keyboard alone, as a user who works
// without a mouse meets them: the real pages in real WebKitGTK views, keys
// pressed through the X server (XTEST) and, after each press, what has the
// focus read through AT-SPI as a screen reader reads it. Under a private X
// server without a window manager and a private session bus; the test that
// names HoldsTheKeyboardFocus also runs under sway (Wayland).
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors/config_diff.hpp"
#include "connectors/connect_preview.hpp"
#include "connectors/registry.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/web_process_recovery.hpp"
#include "desktop/web/windows.hpp"
#include "desktop/windows/window_catalogue.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/desktop/kit/page_script.hpp"
#include "tests/desktop/kit/sway_windows.hpp"
#include "tests/desktop/kit/x11_keys.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/desktop/web/webkit_kit.hpp"
#include "tests/kit/fake_manifest_store.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::web {
namespace {

using namespace std::chrono_literals;
using kit::shown_frame;
using nlohmann::json;
using testkit::js;
using testkit::run_until;
using testkit::settle;

// What has the focus, as a screen reader would speak it.
struct Focus {
  std::string role;
  std::string name;
  friend bool operator==(const Focus&, const Focus&) = default;
};

std::ostream& operator<<(std::ostream& out, const Focus& f) {
  if (f.role.empty()) return out << "(nothing)";
  return out << f.role << " \"" << f.name << "\"";
}

// GDK's X11 backend, not its Wayland one (the X11 header's macros would
// clash with the test framework's names).
bool x11() { return std::string_view(G_OBJECT_TYPE_NAME(gdk_display_get_default())) == "GdkX11Display"; }

class KeyboardTest : public kit::WindowsSuite<kit::CannedSink> {
 protected:
  void SetUp() override {
    sink_.reset(kit::daemon_answers());
    WindowsSuite::SetUp();
    if (!x11()) return;
    keys_.emplace();
    kit::rest_pointer_in_corner();
  }
  void TearDown() override {
    keys_.reset();
    WindowsSuite::TearDown();
  }

  // Opens the window, as an opening shows it once the web half is loaded or,
  // with `early`, before, and waits until `ready` holds in its page. The
  // focus is read in that window from then on.
  WebKitWebView* open(std::string_view name, std::string_view argument, const std::string& label,
                      const std::string& ready, bool early = false) {
    reading(label);
    const auto opened = early ? windows_->open_in(name, argument, shown_frame(name, argument))
                              : windows_->open_window(name, argument);
    EXPECT_TRUE(opened) << opened.error();
    WebKitWebView* view = windows_->view(label);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    EXPECT_TRUE(until(view, ready)) << ready;
    return view;
  }

  static bool until(WebKitWebView* view, const std::string& condition) {
    return run_until([&] { return js(view, "return Boolean(" + condition + ")") == true; });
  }

  // The window whose focus is read from now on, by its label.
  void reading(std::string_view label) { label_ = std::string(label); }

  // What has the focus in the window now, as AT-SPI reports it. The reader
  // finds the window by its title as it is now (the shell's follows its
  // view).
  Focus focus() const {
    GtkWindow* window = windows_ ? windows_->find(label_) : nullptr;
    const char* title = window ? gtk_window_get_title(window) : nullptr;
    const json seen = json::parse(kit::read_window("focused", title ? title : ""), nullptr, false);
    if (!seen.is_object() || seen.contains("error")) return {"?", seen.dump()};
    return {seen.value("role", ""), seen.value("name", "")};
  }

  // Reads the focus until it is `want`; what it was last when it never is.
  Focus focus_becomes(const Focus& want) const {
    Focus seen;
    run_until([&] { return (seen = focus()) == want; });
    return seen;
  }

  // Waits until AT-SPI reports `want` focused.
  void expect_focus(const Focus& want) {
    if (HasFailure()) return;
    EXPECT_EQ(focus_becomes(want), want);
  }

  // Presses the chord, then waits until AT-SPI reports `want` focused. After
  // a failure the test's later presses are skipped: each would wait its
  // full limit for a focus that went astray before.
  void press_expecting(const std::string& chord, const Focus& want) {
    if (HasFailure()) return;
    ASSERT_TRUE(keys_ && keys_->press(chord)) << chord;
    const Focus seen = focus_becomes(want);
    EXPECT_EQ(seen, want) << "after " << chord;
  }

  // Presses the chord until `want` has the focus, each press once the one
  // before has moved it; fails after `limit` presses, or when a press moves
  // the focus nowhere.
  void press_until(const std::string& chord, const Focus& want, int limit = 20) {
    if (HasFailure()) return;
    Focus now = focus();
    std::string path = now.name;
    for (int i = 0; i < limit && now != want; ++i) {
      ASSERT_TRUE(keys_->press(chord));
      const Focus before = now;
      ASSERT_TRUE(run_until([&] { return (now = focus()) != before; })) << chord << " left the focus on " << now;
      path += " → " + now.name;
    }
    ASSERT_EQ(now, want) << "pressing " << chord << ", the focus went " << path;
  }

  // Presses the chord that closes the sheet and waits until the sheet is
  // gone and the view behind drew `drawn` afresh; the focus is read after
  // that: AT-SPI readings of a tree redrawn beneath them have crashed
  // WebKitGTK's web process (a null read in libwebkit2gtk 2.50), leaving the
  // window dead.
  void close_sheet(WebKitWebView* view, const std::string& chord, const std::string& drawn) {
    if (HasFailure()) return;
    const std::string all = "[...document.querySelectorAll('" + drawn + "')]";
    ASSERT_TRUE(js(view, all + ".forEach((e) => { e.__old = true; }); return true;") == true);
    ASSERT_TRUE(keys_->press(chord)) << chord;
    EXPECT_TRUE(until(view, "document.getElementById('sheet-scrim').hidden && " + all + ".some((e) => !e.__old)"))
        << chord << " left the sheet open or " << drawn << " undrawn";
  }

  static void screenshot(const std::string& name) { kit::screenshot("keyboard-" + name + ".png"); }

  // The shell of a user not signed in yet: its set-up sheet opens over it,
  // scans, and shows the two tools found.
  WebKitWebView* shell_with_found_sheet(bool early = false) {
    sink_.answers["get_menu"] = kit::menu(false);
    return open("shell", "", "shell",
                "document.querySelector('#sheet-host .screen.active[data-screen=found] .tool-row')", early);
  }

  std::optional<testkit::X11Keys> keys_;
  std::string label_ = "shell";
};

const Focus kFirstRow{"check box", "Cursor ~/.cursor/config.json"};
const Focus kSignInPrimary{"push button", "Sign in to Vorn"};
const Focus kConnectPrimary{"push button", "Connect 2 tools & route"};
const Focus kToolsFirst{"push button", "Connect all 1"};
const Focus kChip{"push button", "Sign in"};

// Shift+Tab arrives from WebKitGTK as the key "Unidentified" with the code
// "Tab": from a screen's first control it goes round to the last.
TEST_F(KeyboardTest, ShiftTabGoesRoundTheWizardSheetBackwards) {
  sink_.answers["get_api_key_status"] = {{"configured", false}, {"key_tail", nullptr}};
  ASSERT_TRUE(shell_with_found_sheet());
  press_until("Tab", kFirstRow);
  press_expecting("Shift_L+Tab", kSignInPrimary);
  screenshot("sheet-shift-tab-found");

  press_expecting("Return", {"heading", "One last step."});
  press_expecting("Tab", {"push button", "Sign in to Vorn"});
  press_expecting("Shift_L+Tab", {"push button", "Back"});
  screenshot("sheet-shift-tab-key");
}

// Holds today: past the last control Tab comes back to the first.
TEST_F(KeyboardTest, TabGoesRoundTheWizardSheetForwards) {
  ASSERT_TRUE(shell_with_found_sheet());
  press_until("Tab", kConnectPrimary);
  press_expecting("Tab", kFirstRow);
  screenshot("sheet-tab-wraps");
}

// A confirmation closed by Escape gives the focus back to its opener, and
// every Tab after it lands on a control of the dialog, round and round.
TEST_F(KeyboardTest, TheDriftDialogKeepsTheFocusAfterItsConfirmationCloses) {
  WebKitWebView* view = open("drift", "cline", "drift-cline", "document.querySelector('.drift-card')");
  ASSERT_TRUE(view);
  const Focus keep{"push button", "Keep my edits"};
  press_until("Tab", keep);
  press_expecting("Return", {"push button", "Cancel"});
  press_expecting("Escape", keep);
  screenshot("drift-after-escape");
  // The frame's close button is the window's: Tab goes round the page.
  const std::vector<Focus> round = {{"push button", "Show changes"}, {"push button", "Apply Vorn's version"},
                                    {"landmark", "Cline's settings were edited"}, keep};
  for (const Focus& next : round) press_expecting("Tab", next);
  for (const Focus& back : {round[2], round[1], round[0]}) press_expecting("Shift_L+Tab", back);
  screenshot("drift-tab-round");
}

// "Show me the diff" on a real edit: Cursor wired by its real connector in a
// scratch home, its file then edited by hand (the key swapped for a real one,
// a setting of the user's own added), and the diff the daemon's preview
// makes of it, shown in the real window from the keyboard. No key reaches
// the page.
TEST_F(KeyboardTest, TheDriftDialogShowsTheDiffOfARealEdit) {
  const std::string key = "vk-Live0123456789abcdefXYZ";
  json diff;
  {
    testkit::ScratchHome home;
    const connectors::Registry registry = connectors::Registry::build();
    const connectors::Connector& cursor = *registry.find("cursor");
    testkit::FakeManifestStore store(home.vorn() / "backups");
    const connectors::ConnectContext ctx{"https://api.vorn.dev", "", 7878};
    auto receipt = cursor.connect(ctx, store);
    ASSERT_TRUE(receipt) << receipt.error().message();
    store.manifest.tools["cursor"] = *receipt;
    std::string text = testkit::read_file(receipt->config_path);
    text.replace(text.find("hpfg-wbkej"), 10, key);
    text.replace(0, 2, "{\n  \"editor.fontSize\": 14,\n");
    testkit::write_file(receipt->config_path, text);
    auto changes = connectors::preview_connect(cursor, ctx, store);
    ASSERT_TRUE(changes) << changes.error().message();
    diff = json::parse(ipc::to_json(connectors::config_diff("cursor", *changes)));
  }
  sink_.answers["tool_config_diff"] = diff;
  sink_.answers["list_tools"] = json::array({kit::wiring("cursor", "Cursor", "drifted", true)});
  WebKitWebView* view = open("drift", "cursor", "drift-cursor", "document.querySelector('.drift-card')");
  ASSERT_TRUE(view);
  press_until("Tab", {"push button", "Show changes"});
  press_expecting("Return", {"push button", "Hide changes"});
  ASSERT_TRUE(until(view, "document.querySelector('.diff-line.add')"));
  EXPECT_EQ(js(view, "return [...document.querySelectorAll('.diff-line:is(.add, .del) .diff-text')].map((l) => l.textContent)"),
            (json{"Removed:   \"openai.apiKey\": \"vk-\u2026REDACTED\u2026\",", "Added:   \"openai.apiKey\": \"hpfg-wbkej\","}));
  EXPECT_EQ(js(view, "return document.body.textContent.includes('Live0123456789')"), false);
  screenshot("drift-real-edit-diff");
}

// A wizard window shown before its page (the web half was still loading)
// takes its first key: Escape closes it, Tab reaches the first control.
TEST_F(KeyboardTest, AFreshWizardWindowTakesItsFirstKey) {
  const std::string found = "document.querySelector('.screen.active[data-screen=found] .tool-row')";
  ASSERT_TRUE(open("wizard", "", "wizard", found, /*early=*/true));
  expect_focus({"heading", "Found 2 tools you already use."});
  ASSERT_TRUE(keys_->press("Escape"));
  EXPECT_TRUE(run_until([&] { return !windows_->exists("wizard"); })) << "Escape left the wizard window open";
  settle();

  ASSERT_TRUE(open("wizard", "", "wizard", found, /*early=*/true));
  expect_focus({"heading", "Found 2 tools you already use."});
  press_expecting("Tab", kFirstRow);
  screenshot("wizard-window-first-tab");
}

// "Show me my dashboard" closes the sheet onto the activity view, whose
// first control then has the focus.
TEST_F(KeyboardTest, TheDashboardPathLeavesTheFocusOnTheActivityView) {
  sink_.answers["connect_tools_batch"] = {{"installed", json::array()}, {"failed", nullptr},
                                         {"rolled_back", json::array()}, {"rollback_failures", json::array()},
                                         {"preflight_path", "/home/ann/.vorn/preflight-1"}};
  WebKitWebView* view = shell_with_found_sheet();
  ASSERT_TRUE(view);
  press_until("Tab", kConnectPrimary);
  ASSERT_TRUE(keys_->press("Return"));
  // The focus is read once the wiring screen has marked its rows: AT-SPI
  // readings of a tree redrawn beneath them have crashed WebKitGTK's web
  // process (a null read in libwebkit2gtk 2.50), leaving the window unpainted.
  EXPECT_TRUE(until(view, "document.querySelector('#sheet-host .screen.active[data-screen=live]')"));
  expect_focus({"heading", "You're live."});
  press_until("Tab", {"push button", "Show me my dashboard"});
  close_sheet(view, "Return", ".activity-row");
  expect_focus({"page tab", "Activity"});
  screenshot("dashboard-activity-focus");
}

// A shell window shown before its page (a fresh home: the first window the
// program opens) takes Escape as its first key: the sheet closes and the
// view behind has the focus on its first control.
TEST_F(KeyboardTest, AShellShownBeforeItsPageClosesTheSheetOnTheFirstEscape) {
  WebKitWebView* view = shell_with_found_sheet(/*early=*/true);
  ASSERT_TRUE(view);
  close_sheet(view, "Escape", ".ct-row");
  expect_focus(kToolsFirst);
  screenshot("shell-early-escape");
}

// Holds today: opened from the account chip, the sheet gives the focus back
// to the chip when Escape closes it.
TEST_F(KeyboardTest, EscapeClosesTheSheetOntoItsOpener) {
  WebKitWebView* view = shell_with_found_sheet();
  ASSERT_TRUE(view);
  close_sheet(view, "Escape", ".ct-row");
  press_until("Tab", kChip);
  ASSERT_TRUE(keys_->press("Return"));
  ASSERT_TRUE(until(view, "document.querySelector('#sheet-host .onboard')"));
  close_sheet(view, "Escape", ".ct-row");
  expect_focus(kChip);
  screenshot("sheet-escape-opener");
}

// A tools row's menu is a menu: Enter on its button puts the focus on the
// first item, the arrow keys, Home and End move among the items and Tab
// goes round them; a redraw of the list keeps it open on the same item;
// Escape gives the focus back to the button.
TEST_F(KeyboardTest, ARowMenuTakesTheFocusAndKeepsItThroughARedraw) {
  WebKitWebView* view = open("shell", "", "shell", "document.querySelector('.ct-row')");
  ASSERT_TRUE(view);
  const Focus more{"combo box", "More actions for Codex CLI"};
  press_until("Tab", more);
  press_expecting("Return", {"menu item", "Reapply Vorn"});
  press_expecting("Down", {"menu item", "Open config file"});
  press_expecting("End", {"menu item", "Disconnect"});
  press_expecting("Home", {"menu item", "Reapply Vorn"});
  press_expecting("Tab", {"menu item", "Open config file"});
  screenshot("row-menu-open");
  // A tool wired elsewhere redraws the list under the open menu.
  ASSERT_TRUE(js(view, "document.querySelector('.ct-row[data-id=codex] .ct-more').__old = true; return true;") == true);
  events_.emit("vorn://tool-wired", "cursor");
  EXPECT_TRUE(until(view, "!document.querySelector('.ct-row[data-id=codex] .ct-more').__old")) << "no redraw";
  expect_focus({"menu item", "Open config file"});
  EXPECT_TRUE(until(view, "document.querySelectorAll('.ct-menu').length === 1"));
  press_expecting("Escape", more);
  EXPECT_TRUE(until(view, "!document.querySelector('.ct-menu')"));
  screenshot("row-menu-closed");
}

// The focus follows what the user does: a view shown from the tray has it
// on its heading; "Pause routing", disabled while its call runs, has it
// again after; Tab past a window's last control comes to its first.
TEST_F(KeyboardTest, TheFocusFollowsTheTrayThePauseToggleAndTheLastTab) {
  sink_.answers["proxy_pause"] = {{"disconnected", json::array()}, {"failed", json::array()}};
  WebKitWebView* view = open("shell", "", "shell", "document.querySelector('.ct-row')");
  ASSERT_TRUE(view);
  events_.emit("shell://navigate", "logs");
  EXPECT_TRUE(until(view, "document.querySelector('.view-root[data-view=logs]')"));
  expect_focus({"heading", "Logs"});
  screenshot("tray-navigate-logs");
  const Focus pause{"push button", "Pause routing"};
  press_until("Shift_L+Tab", pause);
  press_expecting("Return", pause);
  EXPECT_TRUE(until(view, "!document.getElementById('pause-toggle').disabled"));
  expect_focus(pause);
  settle();

  // The shell on its Logs view and the Logs window are titled alike; the
  // reader tells windows apart by their titles.
  gtk_widget_hide(GTK_WIDGET(windows_->find("shell")));
  ASSERT_TRUE(open("logs", "", "logs", "document.querySelector('.logs-line:not(.logs-sample)')"));
  const Focus lines{"landmark", "Log lines"};
  press_until("Tab", lines);
  // The frame's buttons are the window's, not the page's: Tab goes round the
  // page, from its last stop to the first of its bar.
  press_expecting("Tab", {"push button", "Copy all"});
  press_expecting("Shift_L+Tab", lines);
  screenshot("logs-tab-wraps");
}

// The activity list is one tab stop; the arrow keys move within it and
// Enter opens the detail of the request it is on, in the shell and in the
// inspector's own window.
TEST_F(KeyboardTest, ActivityRowsAreChosenWithTheKeyboard) {
  json first = sink_.answers["list_activity"][0];
  json second = first;
  second["summary"]["id"] = "01B";
  second["summary"]["tool_id"] = "cursor";
  sink_.answers["list_activity"] = json::array({first, second});
  sink_.answers["get_activity_detail"] = {{"entry", second}, {"classifier_category", "code"},
                                          {"classifier_confidence", 0.8}, {"engines_applied", json::array()},
                                          {"candidates_considered", json::array()}, {"rationale", "Short."},
                                          {"cost_vs_flagship_usd", nullptr}, {"baseline_flagship_model", nullptr}};
  struct Where {
    const char* window;
    const char* argument;
    const char* label;
  };
  for (const Where& w : {Where{"inspector", "", "inspector"}, Where{"shell", "activity", "shell"}}) {
    SCOPED_TRACE(w.window);
    WebKitWebView* view =
        open(w.window, w.argument, w.label, "document.querySelectorAll('.activity-row').length === 2");
    ASSERT_TRUE(view);
    // A row is read as its cells, apart, but the hidden chevron.
    const auto row = [&](int i) {
      const std::string text = "return [...document.querySelectorAll('.activity-row')[" + std::to_string(i) +
                               "].children].filter((c) => !c.matches('.ar-chevron')).map((c) => c.textContent)"
                               ".join(' ');";
      return Focus{"list item", js(view, text).get<std::string>()};
    };
    press_until("Tab", row(0));
    press_expecting("Tab", {"landmark", "Selected request detail"});
    press_expecting("Shift_L+Tab", row(0));
    press_expecting("Down", row(1));
    press_expecting("Up", row(0));
    press_expecting("End", row(1));
    press_expecting("Return", row(1));
    EXPECT_TRUE(until(view, "document.querySelector('.detail-banner .detail-tool')?.textContent === 'cursor'"));
    screenshot(std::string("activity-row-enter-") + w.window);
    settle();
  }
}

// Escape closes the drift dialog as it closes every other dialog, and the
// focus is back on the control of the shell that opened it.
TEST_F(KeyboardTest, EscapeClosesTheDriftDialogOntoItsOpener) {
  sink_.refusals["connect_tool"] = {{"code", "drift"}, {"message", "the config changed outside Vorn"}};
  sink_.answers["open_drift_modal"] = nullptr;
  sink_.actions["open_drift_modal"] = [this](const json& args) {
    EXPECT_TRUE(windows_->open_window("drift", args.value("toolId", "")));
  };
  WebKitWebView* view = open("shell", "", "shell", "document.querySelector('.ct-row[data-id=cline] .ct-fix')");
  ASSERT_TRUE(view);
  const Focus fix{"push button", "Reapply Vorn for Cline"};
  press_until("Tab", fix);
  ASSERT_TRUE(keys_->press("Return"));
  ASSERT_TRUE(run_until([&] { return windows_->view("drift-cline") != nullptr; })) << "no drift dialog";
  ASSERT_TRUE(until(windows_->view("drift-cline"), "document.querySelector('.drift-card')"));
  reading("drift-cline");
  expect_focus({"landmark", "Cline's settings were edited"});
  screenshot("drift-open-from-shell");
  ASSERT_TRUE(keys_->press("Escape"));
  EXPECT_TRUE(run_until([&] { return !windows_->exists("drift-cline"); })) << "Escape left the drift dialog open";
  reading("shell");
  expect_focus(fix);
  EXPECT_TRUE(run_until([&] { return gtk_window_is_active(windows_->find("shell")); })) << "the shell has no focus";
  screenshot("drift-escape-opener");
}

// A <select>'s pop-up is drawn by GTK; it follows the page's dark look.
TEST_F(KeyboardTest, ASelectsPopUpIsDark) {
  WebKitWebView* view = open("shell", "settings", "shell", "document.getElementById('default-tier')");
  ASSERT_TRUE(view);
  ASSERT_TRUE(js(view, "document.getElementById('default-tier').focus(); return true;") == true);
  EXPECT_TRUE(until(view, "document.activeElement.id === 'default-tier' && document.hasFocus()"));
  ASSERT_TRUE(keys_->press("space"));
  GtkWindow* popup = nullptr;
  ASSERT_TRUE(run_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(w))) popup = w;
    }
    g_list_free(all);
    return popup != nullptr;
  })) << "no pop-up";
  settle(std::chrono::milliseconds(300));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(popup));
  auto picture = glib::adopt(gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                        gdk_window_get_height(surface)));
  ASSERT_TRUE(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
  double sum = 0;
  const int w = gdk_pixbuf_get_width(picture.get());
  const int h = gdk_pixbuf_get_height(picture.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      sum += (p[0] + p[1] + p[2]) / 3.0;
    }
  }
  screenshot("select-pop-up");
  EXPECT_LT(sum / (w * h), 100.0) << "the pop-up is drawn light";
  ASSERT_TRUE(keys_->press("Escape"));
}

// A window whose web process crashed (a SIGSEGV, as WebKitGTK's own faults
// end it) draws its page again where it was: the shell on the
// view and tab the user went to, and the keyboard focus in its page, so the
// next key acts there.
TEST_F(KeyboardTest, AShellWhosePageCrashedComesBackWhereItWasWithTheFocus) {
  const auto before = testkit::web_process_ids(getpid());
  WebKitWebView* view = open("shell", "", "shell", "document.querySelector('.ct-row')");
  ASSERT_TRUE(view);
  ASSERT_TRUE(windows_->open_window("shell", "diagnostics"));
  ASSERT_TRUE(until(view, "document.querySelector('.view-root[data-view=diagnostics] #health-system .diag-pill')"));
  js(view, "document.querySelector('.diag-tab[data-tab=routing]').click()");
  ASSERT_TRUE(until(view, "location.search === '?view=diagnostics&tab=routing'"));

  ASSERT_TRUE(kit::crash_web_process(before));
  const std::string back =
      "!document.documentElement.classList.contains('starting') && "
      "document.querySelector('.nav-item.active[data-view=diagnostics]') && "
      "document.querySelector('.diag-tab[data-tab=routing][aria-selected=true]') && "
      "!document.getElementById('panel-routing').hidden";
  ASSERT_TRUE(until(view, back));
  GtkWindow* window = windows_->find("shell");
  EXPECT_EQ(gtk_window_get_focus(window), GTK_WIDGET(view));
  if (x11()) {
    EXPECT_TRUE(until(view, "document.hasFocus() && document.activeElement !== document.body"))
        << js(view, "return document.activeElement.outerHTML.slice(0, 80)");
    screenshot("shell-after-a-crash");
    press_until("Tab", {"page tab", "Support Bundle"});
  }
}

// A window whose page keeps ending says so in the window itself, with
// "Reload", which has the keyboard focus and its name for a screen reader;
// Return reloads the page, and the window is as it was.
TEST_F(KeyboardTest, AWindowWhosePageKeepsEndingSaysItStoppedAndReloadsFromTheKeyboard) {
  if (!x11()) GTEST_SKIP() << "keys are pressed through the X server";
  const auto before = testkit::web_process_ids(getpid());
  const std::string ready = "document.querySelector('.logs-line:not(.logs-sample)')";
  WebKitWebView* view = open("logs", "", "logs", ready);
  ASSERT_TRUE(view);
  GtkWindow* window = windows_->find("logs");
  for (std::size_t crash = 1; crash < WebProcessRecovery::kCrashLimit; ++crash) {
    ASSERT_TRUE(kit::crash_web_process(before)) << crash;
    ASSERT_TRUE(until(view, ready)) << "loaded again after crash " << crash;
  }
  ASSERT_TRUE(kit::crash_web_process(before));
  ASSERT_TRUE(run_until([&] { return gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view); }));
  settle(1s);
  EXPECT_EQ(kit::new_web_process(before), -1) << "nothing loads in the window meanwhile";
  const Focus reload{"push button", "Reload"};
  expect_focus(reload);
  // Its focus ring shows before any key is pressed.
  EXPECT_TRUE(gtk_window_get_focus_visible(window));
  EXPECT_TRUE(gtk_widget_has_visible_focus(gtk_window_get_focus(window)));
  screenshot("logs-stopped");
  press_expecting("Tab", {"push button", "Close"});
  press_expecting("Shift_L+Tab", reload);

  ASSERT_TRUE(keys_->press("Return"));
  ASSERT_TRUE(run_until([&] { return gtk_bin_get_child(GTK_BIN(window)) == GTK_WIDGET(view); }));
  EXPECT_TRUE(until(view, ready));
  EXPECT_EQ(gtk_window_get_focus(window), GTK_WIDGET(view));
  EXPECT_TRUE(until(view, "document.hasFocus()"));
  // Counted afresh: the next end loads the page again.
  ASSERT_TRUE(kit::crash_web_process(before));
  EXPECT_TRUE(until(view, ready));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(view));
}

// The desktop gave up on its daemon: the Diagnostics window says so, with
// the daemon's last lines, and its "Start again" is reached and pressed
// from the keyboard.
TEST_F(KeyboardTest, DiagnosticsSaysTheServiceKeepsStoppingAndStartsItAgain) {
  sink_.answers["service_state"] = {{"state", "keeps_stopping"}, {"recent_ends", 5},
                                    {"last_lines", json::array({"INFO vorn_daemon: ipc bearer token written",
                                                                "Error: bind 127.0.0.1:7878: Address in use"})}};
  sink_.refusals["get_diagnostics"] = {{"code", "internal"},
                                       {"message", "error sending request for url (http://127.0.0.1:7878/api/diagnostics)"}};
  sink_.answers["start_service_again"] = nullptr;
  int asked = 0;
  sink_.actions["start_service_again"] = [&](const json&) { ++asked; };
  WebKitWebView* view = open("diagnostics", "", "diagnostics", "!document.getElementById('diag-service').hidden");
  ASSERT_TRUE(view);
  screenshot("diagnostics-service-keeps-stopping");
  if (!x11()) return;
  press_until("Tab", {"push button", "Start again"});
  ASSERT_TRUE(keys_->press("Return"));
  EXPECT_TRUE(run_until([&] { return asked == 1; }));
}

struct HoldCase {
  const char* name;
  const char* window;
  const char* argument;
  std::string label;
  std::string ready;    // a page condition: the page has drawn
  std::string focused;  // what the page's focus is on then
};

// On X11 and on Wayland, a window shown before its page holds the keyboard
// focus in the page once the page is there: the web view is the window's
// focus widget and a control of the page is focused. Under X11 the window
// has the input focus and the page's document knows it has; the headless
// compositor has no keyboard to send the focus with, so there it is the
// compositor that says the window has the focus.
TEST_F(KeyboardTest, AWindowShownBeforeItsPageHoldsTheKeyboardFocus) {
  const HoldCase cases[] = {
      {"shell", "shell", "", "shell", "document.querySelector('.ct-row')", "#proxy-pill"},
      {"wizard", "wizard", "", "wizard", "document.querySelector('.screen.active[data-screen=found]')",
       ".screen.active h1"},
      {"drift", "drift", "cline", "drift-cline", "document.querySelector('.drift-card')", "#drift-body"},
      {"logs", "logs", "", "logs", "document.querySelector('.logs-line:not(.logs-sample)')", "button, select, input"},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitWebView* view = open(c.window, c.argument, c.label, c.ready, /*early=*/true);
    ASSERT_TRUE(view);
    GtkWindow* window = windows_->find(c.label);
    EXPECT_EQ(gtk_window_get_focus(window), GTK_WIDGET(view)) << "the web view is not the window's focus widget";
    EXPECT_TRUE(until(view, "document.activeElement.matches('" + c.focused + "')"))
        << js(view, "return document.activeElement.outerHTML.slice(0, 80)");
    if (x11()) {
      EXPECT_TRUE(run_until([&] { return gtk_window_has_toplevel_focus(window); })) << "the window has no focus";
      EXPECT_TRUE(until(view, "document.hasFocus()")) << "the page does not have the focus";
    } else {
      // The row's title, or the shell's once its page names its view.
      const std::string title(windows::find_window_row(c.window)->title);
      EXPECT_TRUE(run_until([&] {
        return std::ranges::any_of(testkit::sway_windows(), [&](const testkit::SwayWindow& w) {
          return (w.title == title || w.title.ends_with(" \u2014 " + title)) && w.focused;
        });
      })) << "sway gives the window no focus";
    }
    gtk_widget_destroy(GTK_WIDGET(window));
    settle();
  }
}

}  // namespace
}  // namespace vorn::desktop::web

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
