// Our menus on a real AppIndicator, read and clicked over dbusmenu as a
// panel does. Run by tests/desktop/session/in-session.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "desktop/glib/handle.hpp"
#include "desktop/tray/gtk_tray_menu.hpp"
#include "desktop/tray/tray_menu_layout.hpp"
#include "tests/desktop/background/manual_scheduler.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::desktop::tray {
namespace {

using background::pump_until;

using testkit::SniMenuEntry;

// The tiers as the daemon lists them.
const std::vector<ipc::TierInfo> kTiers = {{"vorn-auto", "Pathfinder", "", true},
                                           {"vorn-fast", "Quick Track", "", false},
                                           {"vorn-standard", "Steady Hand", "", false},
                                           {"vorn-reasoning", "Long Mind", "", false}};

const SniMenuEntry* find(const std::vector<SniMenuEntry>& entries, const std::string& label) {
  for (const auto& entry : entries) {
    if (entry.label == label) return &entry;
    if (const auto* inner = find(entry.children, label)) return inner;
  }
  return nullptr;
}

class RealiserOverDbusmenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  RealiserOverDbusmenu() {
    indicator = glib::adopt(app_indicator_new("vorn-tray", "dialog-information", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    tray = std::make_unique<AppIndicatorTray>(
        indicator.get(), [this](const std::string& id) { clicks.push_back(id); }, [this] { ++about_to_show; });
  }

  // Runs a call of the panel side on a thread of its own: our main loop,
  // here, must keep running to answer it.
  template <class Fn>
  auto panel(Fn fn) {
    auto result = std::async(std::launch::async, std::move(fn));
    EXPECT_TRUE(pump_until(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
  }

  // Sets the menu of `model` and waits until the panel side reads it.
  testkit::SniItem show(const ipc::MenuViewModel& model, const ipc::Settings& settings = {}) {
    auto menu = tray->build(build_tray_menu(model, settings, kTiers));
    EXPECT_TRUE(menu);
    current = *menu;
    EXPECT_TRUE(tray->set_menu(current));
    const auto item = panel([&] { return watcher.wait_for_item(); });
    EXPECT_TRUE(item);
    if (!item) return {};
    // The indicator exports its menu after it registers, as a host sees
    // on LayoutUpdated: wait, up to a minute, for the entries.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (layout(*item).empty() && std::chrono::steady_clock::now() < limit) {
    }
    return *item;
  }
  std::vector<SniMenuEntry> layout(const testkit::SniItem& item) {
    return panel([&] { return watcher.menu(item); });
  }
  bool click(const testkit::SniItem& item, int id) {
    return panel([&] { return watcher.click(item, id); });
  }
  bool open_menu(const testkit::SniItem& item) {
    return panel([&] { return watcher.about_to_show(item); });
  }

  testkit::SniWatcher watcher;
  glib::Handle<AppIndicator> indicator;
  std::unique_ptr<AppIndicatorTray> tray;
  std::shared_ptr<TrayMenu> current;
  std::vector<std::string> clicks;
  int about_to_show = 0;
};

ipc::MenuViewModel signed_in_with_codex() {
  ipc::MenuViewModel model;
  model.account_email = "ada_lovelace@example.com";
  ipc::ToolWiring codex;
  codex.id = "codex";
  codex.status = ipc::ToolStatus::Routed;
  codex.descriptor = ipc::ToolDescriptor{"codex", "Codex CLI", std::nullopt, {}, {}};
  model.tools = {codex};
  return model;
}

TEST_F(RealiserOverDbusmenu, ADisabledEntryClickedCallsNothing) {
  const auto item = show(signed_in_with_codex());
  const auto entries = layout(item);
  const SniMenuEntry* account = find(entries, "ada_lovelace@example.com   ·   Pro plan");
  ASSERT_NE(account, nullptr) << "labels are taken literally";
  EXPECT_FALSE(account->enabled);
  ASSERT_TRUE(click(item, account->id));
  const SniMenuEntry* today = find(entries, "Today's requests");
  ASSERT_NE(today, nullptr);
  ASSERT_TRUE(click(item, today->id));
  // Clicks arrive in order: once the enabled one is in, the disabled one
  // has been dropped.
  ASSERT_TRUE(pump_until([&] { return !clicks.empty(); }));
  EXPECT_EQ(clicks, std::vector<std::string>{"tray.today"});
}

// The panel's AboutToShow reaches the tray, also once a refresh has set a
// menu of its own in place of the first.
TEST_F(RealiserOverDbusmenu, EachMenuTellsTheTrayItIsAboutToShow) {
  const auto item = show(signed_in_with_codex());
  ASSERT_TRUE(open_menu(item));
  ASSERT_TRUE(pump_until([&] { return about_to_show == 1; }));
  ipc::MenuViewModel signed_out;
  show(signed_out);
  ASSERT_TRUE(open_menu(item));
  ASSERT_TRUE(pump_until([&] { return about_to_show == 2; }));
  // Once per opening: the first menu's root is no longer heard.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pump_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(about_to_show, 2);
}

// While the daily cap holds, the panel reads it in the header and on a line
// of its own that opens the settings; the menu as GTK draws it is saved for
// a person to look at.
TEST_F(RealiserOverDbusmenu, WhileTheCapHoldsTheMenuSaysSo) {
  ipc::MenuViewModel model = signed_in_with_codex();
  model.spend_today_usd = 10.25;
  model.savings_today_usd = 1.5;
  model.unread_notifications = 2;
  model.daily_cap = ipc::DailyCapStanding{10.0, 10.25, {}, true};
  const auto item = show(model);
  const auto entries = layout(item);
  ASSERT_NE(find(entries, "Vorn Router   ● Daily cap reached   $10.25 today  +$1.50 saved"), nullptr);
  const SniMenuEntry* cap = find(entries, "Daily cap reached: requests refused until midnight · Settings…");
  ASSERT_NE(cap, nullptr);
  EXPECT_TRUE(cap->enabled);
  ASSERT_TRUE(click(item, cap->id));
  ASSERT_TRUE(pump_until([&] { return !clicks.empty(); }));
  EXPECT_EQ(clicks, std::vector<std::string>{"tray.cap"});

  GtkWidget* anchor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(anchor), 0, 0);
  gtk_widget_show(anchor);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(anchor); }));
  GtkWidget* menu = menu_widget(*current);
  const GdkRectangle at{8, 8, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu); }));
  const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pump_until([&] { return std::chrono::steady_clock::now() > drawn; });
  GdkWindow* shown = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
  auto shot = glib::adopt(gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown),
                                                     gdk_window_get_height(shown)));
  ASSERT_TRUE(shot);
  const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots" / "tray";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(gdk_pixbuf_save(shot.get(), (folder / "tray-menu-cap-reached.png").c_str(), "png", nullptr, nullptr));
  gtk_menu_popdown(GTK_MENU(menu));
  gtk_widget_destroy(anchor);
}

// The count of the labels' glyphs that no installed font has (drawn as
// boxes of hex digits), over every item of the menu.
int unknown_glyphs(GtkWidget* menu) {
  int unknown = 0;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    GtkWidget* item = GTK_WIDGET(at->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child != nullptr && GTK_IS_LABEL(child)) {
      unknown += pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(GTK_LABEL(child)));
    }
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) unknown += unknown_glyphs(submenu);
  }
  g_list_free(items);
  return unknown;
}

// Shows `menu` as a legacy tray pops it up and saves it as drawn, for a
// person to look at.
void draw_and_save(GtkWidget* menu, const std::string& name) {
  GtkWidget* anchor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(anchor), 0, 0);
  gtk_widget_show(anchor);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(anchor); }));
  const GdkRectangle at{8, 8, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu); }));
  const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pump_until([&] { return std::chrono::steady_clock::now() > drawn; });
  GdkWindow* shown = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
  auto shot = glib::adopt(gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown),
                                                     gdk_window_get_height(shown)));
  ASSERT_TRUE(shot);
  const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots" / "tray";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(gdk_pixbuf_save(shot.get(), (folder / name).c_str(), "png", nullptr, nullptr));
  gtk_menu_popdown(GTK_MENU(menu));
  gtk_widget_destroy(anchor);
}

// Today's figures from the history, the tool of the last request by name,
// and states marked by the icon theme's symbolic icons: a panel reads the
// icons' names, and GTK draws every text with the fonts a plain system has
// (no emoji font here), without a glyph missing.
TEST_F(RealiserOverDbusmenu, TodaysFiguresAndIconsNeedNoEmojiFont) {
  ipc::MenuViewModel model = signed_in_with_codex();
  model.status.api_key_configured = true;
  model.spend_today_usd = 0.75;
  model.requests_today = 12;
  model.unread_notifications = 2;
  model.last_route = ipc::ActivityEntrySummary{};
  model.last_route->tool_id = "codex";
  model.last_route->tool_name = "Codex CLI";
  model.last_route->model_used = "claude-haiku-4-5";
  model.last_route->cost_usd = 0.25;
  model.last_route->latency_ms = 812;
  ipc::ToolWiring zed;
  zed.id = "zed";
  zed.status = ipc::ToolStatus::Drifted;
  zed.descriptor = ipc::ToolDescriptor{"zed", "Zed", std::nullopt, {}, {}};
  model.tools.push_back(zed);
  const auto item = show(model);
  const auto entries = layout(item);
  ASSERT_NE(find(entries, "Today: 12 requests"), nullptr);
  ASSERT_NE(find(entries, "Just routed: Codex CLI → claude-haiku-4-5   ($0.2500, 812ms)"), nullptr);
  const struct {
    const char* label;
    const char* icon;
  } marked[] = {{"Codex CLI · routing", "emblem-ok-symbolic"},
                {"Zed (changed outside Vorn)", "dialog-warning-symbolic"},
                {"Routing Inspector… (2 unread)", "preferences-system-notifications-symbolic"},
                {"Today: 12 requests", ""}};
  for (const auto& m : marked) {
    SCOPED_TRACE(m.label);
    const SniMenuEntry* entry = find(entries, m.label);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->icon_name, m.icon);
  }
  GtkWidget* menu = menu_widget(*current);
  EXPECT_EQ(unknown_glyphs(menu), 0);
  draw_and_save(menu, "tray-menu-today.png");
  // The menu of an outage too.
  auto offline = tray->build(build_offline_menu(&model, true));
  ASSERT_TRUE(offline);
  EXPECT_EQ(unknown_glyphs(menu_widget(**offline)), 0);
  draw_and_save(menu_widget(**offline), "tray-menu-offline.png");
}

// The mark is the stored tier's until a new menu says otherwise: a click
// reports the choice and leaves the mark alone. Pinned… cannot be chosen.
TEST_F(RealiserOverDbusmenu, ATierClickLeavesTheStoredTierChecked) {
  ipc::Settings settings;
  settings.tool_tier_overrides["codex"] = "vorn-fast";
  const auto item = show(signed_in_with_codex(), settings);
  ASSERT_NE(find(layout(item), "    Tier · Quick Track ▾"), nullptr);
  // Each click is reported once, checked choice or not.
  for (const char* label : {"Steady Hand", "Quick Track", "Pinned…"}) {
    const auto entries = layout(item);
    const SniMenuEntry* choice = find(entries, label);
    ASSERT_NE(choice, nullptr) << label;
    ASSERT_TRUE(click(item, choice->id));
  }
  ASSERT_TRUE(pump_until([&] { return clicks.size() >= 2; }));
  // Let any toggle, and any click on Pinned…, reach us before reading.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pump_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(clicks, (std::vector<std::string>{"tray.tier.codex.vorn-standard", "tray.tier.codex.vorn-fast"}));
  const auto entries = layout(item);
  for (const char* label : {"Pathfinder", "Quick Track", "Steady Hand", "Long Mind", "Pinned…"}) {
    SCOPED_TRACE(label);
    const SniMenuEntry* choice = find(entries, label);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->toggle_type, "checkmark");
    EXPECT_EQ(choice->toggle_state, std::string(label) == "Quick Track" ? 1 : 0);
    EXPECT_EQ(choice->enabled, std::string(label) != "Pinned…");
  }
}

}  // namespace
}  // namespace vorn::desktop::tray
