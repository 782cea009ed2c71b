// The tray menus as plain entry trees: ids, kinds, exact texts and states.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/tray/tray_menu_layout.hpp"
#include "tests/kit/developer_words.hpp"

namespace vorn::desktop::tray {
namespace {

using ipc::ProxyState;
using ipc::ToolStatus;
using Kind = MenuEntry::Kind;

// Builds one tool as the daemon would report it. Without a name the tool gets no descriptor, and a
// version passed along with it is dropped; the menu then has only the id to show, as for "bare"
// below.
ipc::ToolWiring row(std::string id, ToolStatus status, std::optional<std::string> name = std::nullopt,
                    std::optional<std::string> version = std::nullopt) {
  ipc::ToolWiring wiring;
  wiring.id = std::move(id);
  wiring.status = status;
  // Reads wiring.id, not id, which was moved from two lines above.
  if (name) wiring.descriptor = ipc::ToolDescriptor{wiring.id, *name, std::move(version), {}, {}};
  return wiring;
}

// The daemon's tiers as this test answers them: the menu names and orders
// them as they come, whatever the daemon calls them.
const std::vector<ipc::TierInfo> kTiers = {{"vorn-fast", "Sprint", "", false},
                                           {"vorn-auto", "Compass", "", true},
                                           {"vorn-standard", "Cruise", "", false},
                                           {"vorn-reasoning", "Deep Think", "", false}};

// Searches the top level only, so the choices inside a tier submenu are not found. The result
// points into tree: keep the menu in a local for as long as the pointer is used, and do not pass a
// temporary.
const MenuEntry* find(const MenuTree& tree, std::string_view id) {
  for (const MenuEntry& entry : tree) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Returns a copy, so unlike find() it may be given a temporary menu. A missing entry yields a
// marker naming the id, which makes a failed comparison say what was absent instead of
// dereferencing null.
std::string text_of(const MenuTree& tree, std::string_view id) {
  const MenuEntry* entry = find(tree, id);
  return entry ? entry->text : "<missing " + std::string(id) + ">";
}

// The ids in order, "-" for a separator.
std::vector<std::string> ids(const MenuTree& tree) {
  std::vector<std::string> out;
  for (const MenuEntry& entry : tree) out.push_back(entry.kind == Kind::Separator ? "-" : entry.id);
  return out;
}

// Spend and savings are set apart from each other in the rows, so swapping the two amounts in the
// header would fail. The header stays enabled in each state.
TEST(TrayMenuLayout, HeaderForEachProxyState) {
  struct Row {
    const char* name;
    ProxyState state;
    double spend;
    double savings;
    const char* expected;
  };
  // The last row pins the number format: 12345.678 becomes $12345.68 with no thousands separator,
  // and 0.005, which as a double lies just above the half, becomes $0.01.
  const Row rows[] = {
      {"running", ProxyState::Running, 1.5, 0.0, "Vorn Router   ● ON   $1.50 today  +$0.00 saved"},
      {"stopped", ProxyState::Stopped, 1.5, 0.0, "Vorn Router   ○ OFF   $1.50 today  +$0.00 saved"},
      {"restarting", ProxyState::Restarting, 0.0, 1.5, "Vorn Router   ○ RESTARTING   $0.00 today  +$1.50 saved"},
      {"no grouping, rounded", ProxyState::Running, 12345.678, 0.005,
       "Vorn Router   ● ON   $12345.68 today  +$0.01 saved"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ipc::MenuViewModel model;
    model.status.proxy_state = r.state;
    model.spend_today_usd = r.spend;
    model.savings_today_usd = r.savings;
    const MenuTree menu = build_tray_menu(model);
    // Guards the menu[0] reads below, which would be out of bounds on an empty menu.
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].id, "tray.header");
    EXPECT_EQ(menu[0].text, r.expected);
    EXPECT_TRUE(menu[0].enabled);
  }
}

// The account line is there only where it applies: the e-mail of a signed-in
// account, "Sign in…" with no key at all, nothing while a pasted key is in
// use. The last route names its tool as the user knows it (a request of no
// known tool, only its model); today's count is the history's.
TEST(TrayMenuLayout, AccountActivityAndTodayLines) {
  struct Row {
    const char* name;
    std::optional<std::string> email;
    bool key;
    std::optional<ipc::ActivityEntrySummary> route;
    std::optional<std::uint64_t> today_count;
    const char* account;  // nullptr: no account line
    bool account_enabled;
    const char* activity;
    const char* today;
  };
  ipc::ActivityEntrySummary anonymous;
  anonymous.model_used = "claude-haiku-4-5";
  // Route costs are shown with four decimals, not two like the day's totals: 0.0004567 appears as
  // $0.0005, where two decimals would give $0.00.
  anonymous.cost_usd = 0.0004567;
  anonymous.latency_ms = 812;
  ipc::ActivityEntrySummary unknown = anonymous;
  unknown.tool_id = "my-script";  // an id no connector has: no name
  ipc::ActivityEntrySummary codex = anonymous;
  codex.tool_id = "codex";
  codex.tool_name = "Codex CLI";
  codex.cost_usd = 0.25;
  // A count of 0 and no count at all are different cases: 0 gives "Today: 0 requests", nullopt
  // gives "Today's requests" with no number. A count of 1 takes the singular. The pasted-key row
  // has a key but no e-mail, the one combination here that drops the account line.
  const Row rows[] = {
      {"no key, no activity", std::nullopt, false, std::nullopt, 0, "Sign in…", true, "No activity yet",
       "Today: 0 requests"},
      {"a pasted key", std::nullopt, true, codex, 1, nullptr, false,
       "Just routed: Codex CLI → claude-haiku-4-5   ($0.2500, 812ms)", "Today: 1 request"},
      {"e-mail, route without tool", "ada@example.com", true, anonymous, 12, "ada@example.com   ·   Pro plan", false,
       "Just routed: claude-haiku-4-5   ($0.0005, 812ms)", "Today: 12 requests"},
      {"a tool no connector has", "ada@example.com", true, unknown, 2, "ada@example.com   ·   Pro plan", false,
       "Just routed: claude-haiku-4-5   ($0.0005, 812ms)", "Today: 2 requests"},
      {"a daemon that does not count", std::nullopt, false, codex, std::nullopt, "Sign in…", true,
       "Just routed: Codex CLI → claude-haiku-4-5   ($0.2500, 812ms)", "Today's requests"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ipc::MenuViewModel model;
    model.account_email = r.email;
    model.status.api_key_configured = r.key;
    model.last_route = r.route;
    model.requests_today = r.today_count;
    const MenuTree menu = build_tray_menu(model);
    const MenuEntry* account = find(menu, "tray.account");
    if (r.account == nullptr) {
      EXPECT_EQ(account, nullptr);
      // With the account line gone, the activity line moves up to index 2, right after the header
      // and the separator, so no blank or stray entry is left in its place.
      EXPECT_EQ(menu[2].id, "tray.activity");
    } else {
      ASSERT_NE(account, nullptr);
      EXPECT_EQ(account->text, r.account);
      EXPECT_EQ(account->enabled, r.account_enabled);
    }
    EXPECT_EQ(text_of(menu, "tray.activity"), r.activity);
    // The activity line only informs and cannot be clicked, while the count under it can.
    EXPECT_FALSE(find(menu, "tray.activity")->enabled);
    EXPECT_EQ(text_of(menu, "tray.today"), r.today);
    EXPECT_TRUE(find(menu, "tray.today")->enabled);
  }
}

// No text of any menu needs an emoji font: where a sign stands for a state,
// it is a symbolic icon of the icon theme.
TEST(TrayMenuLayout, NoEmojiInAnyText) {
  ipc::MenuViewModel model;
  model.status.proxy_state = ProxyState::Running;
  model.unread_notifications = 3;
  // The last field marks the cap as reached, which is what brings the tray.cap line and its icon
  // into this menu.
  model.daily_cap = ipc::DailyCapStanding{1.0, 2.0, {}, true};
  // One tool for each of four statuses, so the icon of each kind of row is collected. The
  // unconfigured one is here to show that it gets none.
  model.tools = {row("codex", ToolStatus::Routed, "Codex CLI"), row("zed", ToolStatus::Drifted, "Zed"),
                 row("ghost", ToolStatus::Orphaned, "Ghost"), row("aider", ToolStatus::Unconfigured, "Aider")};
  ipc::MenuViewModel stale;
  std::vector<MenuTree> menus = {build_first_menu(), build_tray_menu(model), build_offline_menu(&stale),
                                 build_offline_menu(&stale, true)};
  // Code points of the emoji blocks and the pictographs that fonts draw as
  // emoji (U+1F000 on, the circled letters, the bell and the coloured dots).
  const auto emoji = [](const std::string& text) {
    // Works on UTF-8 bytes. E2 93 starts U+24C0 to U+24FF, the range of the circled letters. The
    // signs the menus do use pass: "●" is E2 97 8F, "▾" is E2 96 BE and "…" is E2 80 A6.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte == 0xF0) return true;  // four bytes: beyond U+FFFF
      if (byte == 0xE2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x93) return true;
    }
    return false;
  };
  std::vector<std::string> icons;
  // A std::function captured by reference, because the lambda has to call itself by name to go
  // down into submenus.
  std::function<void(const MenuTree&)> walk = [&](const MenuTree& tree) {
    for (const MenuEntry& entry : tree) {
      EXPECT_FALSE(emoji(entry.text)) << entry.text;
      // Needs its own check: U+26A0 is E2 9A A0 in UTF-8, which the byte scan above lets through.
      EXPECT_EQ(entry.text.find("⚠"), std::string::npos) << entry.text;
      if (!entry.icon.empty()) icons.push_back(entry.id + " " + entry.icon);
      walk(entry.children);
    }
  };
  for (const MenuTree& menu : menus) walk(menu);
  // Nor does any read like a note to the developers (an id, "daemon", the
  // placeholder of a route without a tool): the list the pages are held to.
  ipc::MenuViewModel signed_out = model;
  signed_out.last_route = ipc::ActivityEntrySummary{};
  signed_out.last_route->tool_id = "my-script";
  signed_out.last_route->model_used = "gpt-5-mini";
  signed_out.requests_today = 2;
  // Added after the icon walk, so this menu is checked for wording only and its icons must not be
  // in the list expected below.
  menus.push_back(build_tray_menu(signed_out));
  std::function<void(const MenuTree&)> read = [&](const MenuTree& tree) {
    for (const MenuEntry& entry : tree) {
      EXPECT_EQ(testkit::developer_words(entry.text), std::vector<std::string>{}) << entry.text;
      read(entry.children);
    }
  };
  for (const MenuTree& menu : menus) read(menu);
  // Checks the checker: if developer_words() found nothing in any text, the loop above would pass
  // without proving anything.
  EXPECT_NE(testkit::developer_words("⚠ Vorn daemon offline"), std::vector<std::string>{});
  // The order is that of the walk: the first menu gives no icon, the full menu gives five, and
  // each of the two offline menus gives one. The inspector has its icon here with three
  // notifications unread, and the unconfigured tool is absent.
  EXPECT_EQ(icons, (std::vector<std::string>{
                       "tray.cap dialog-warning-symbolic",
                       "tray.tool.codex emblem-ok-symbolic",
                       "tray.tool.zed dialog-warning-symbolic",
                       "tray.tool.ghost dialog-warning-symbolic",
                       "tray.inspector preferences-system-notifications-symbolic",
                       "tray.offline dialog-warning-symbolic",
                       "tray.offline dialog-warning-symbolic",
                   }));
}

// A default view model still gives the complete frame of the menu. Other tests rely on these
// positions when they index into the menu, so moving a fixed entry means changing them too.
TEST(TrayMenuLayout, EmptyToolListGivesTheWholeFixedMenu) {
  const MenuTree menu = build_tray_menu(ipc::MenuViewModel{});
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"tray.header", "-", "tray.account", "tray.activity", "tray.today",
                                                 "-", "tray.tools.header", "-", "tray.detect", "-", "tray.dashboard",
                                                 "tray.inspector", "tray.connected_tools", "tray.diagnostics",
                                                 "tray.settings", "tray.logs", "-", "tray.about", "tray.quit"}));
  EXPECT_EQ(text_of(menu, "tray.tools.header"), "Connected Tools (0)");
  EXPECT_FALSE(find(menu, "tray.tools.header")->enabled);
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"tray.detect", "Detect More Tools…"},     {"tray.dashboard", "Open Dashboard ↗"},
      {"tray.inspector", "Routing Inspector…"},  {"tray.connected_tools", "Connected Tools…"},
      {"tray.diagnostics", "Diagnostics…"},      {"tray.settings", "Settings…"},
      {"tray.logs", "View Logs…"},               {"tray.about", "About Vorn"},
      {"tray.quit", "Quit Vorn"},
  };
  for (const auto& [id, text] : fixed) {
    SCOPED_TRACE(id);
    // Stops the test at a missing entry, since the checks that follow dereference the result of
    // find().
    ASSERT_NE(find(menu, id), nullptr);
    EXPECT_EQ(find(menu, id)->text, text);
    EXPECT_TRUE(find(menu, id)->enabled);
    EXPECT_EQ(find(menu, id)->kind, Kind::Item);
  }
}

// The input is deliberately out of order. Rows come out as routed, changed outside, not wired,
// disconnected, leftover, and a routed row is followed directly by its tier submenu.
TEST(TrayMenuLayout, ToolRowsSortedWithSubmenusOnRoutedRowsOnly) {
  ipc::MenuViewModel model;
  model.tools = {
      row("ghost", ToolStatus::Orphaned, "Ghost"),
      row("aider", ToolStatus::Unconfigured, "Aider", "0.9"),
      row("codex", ToolStatus::Routed, "Codex CLI", "1.2.0"),
      row("zed", ToolStatus::Drifted, "Zed", "2.0"),
      row("bare", ToolStatus::Routed),
      row("goose", ToolStatus::Disconnected, "Goose"),
  };
  // The settings are left at their defaults, so no tier is stored and both submenus fall back to
  // vorn-auto, which kTiers labels "Compass".
  const MenuTree menu = build_tray_menu(model, {}, kTiers);
  // Only routed tools count as connected: codex and bare, out of six listed.
  EXPECT_EQ(text_of(menu, "tray.tools.header"), "Connected Tools (2)");

  struct Expected {
    std::string id;
    std::string text;
    bool enabled;
    Kind kind;
  };
  const std::vector<Expected> expected = {
      {"tray.tool.codex", "Codex CLI 1.2.0 · routing", true, Kind::Item},
      {"tray.tiermenu.codex", "    Tier · Compass ▾", true, Kind::Submenu},
      {"tray.tool.bare", "bare · routing", true, Kind::Item},
      {"tray.tiermenu.bare", "    Tier · Compass ▾", true, Kind::Submenu},
      {"tray.tool.zed", "Zed (changed outside Vorn)", true, Kind::Item},
      {"tray.tool.aider", "Aider (not wired)", true, Kind::Item},
      {"tray.tool.goose", "Goose (disconnected)", true, Kind::Item},
      {"tray.tool.ghost", "Ghost (Vorn leftover, tool gone)", false, Kind::Item},
  };
  // The rows sit between the tools header and the next separator.
  std::size_t at = 7;
  // Indices 0 to 6 hold the header, a separator, account, activity, today, a separator and the
  // tools header, so the first row is at 7. An entry added above the rows shifts this and stops
  // the test here.
  ASSERT_EQ(menu[at - 1].id, "tray.tools.header");
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    ASSERT_LT(at, menu.size());
    EXPECT_EQ(menu[at].id, e.id);
    EXPECT_EQ(menu[at].text, e.text);
    EXPECT_EQ(menu[at].enabled, e.enabled);
    EXPECT_EQ(menu[at].kind, e.kind);
    ++at;
  }
  // After eight expected rows at is 15; a separator there shows that no further row follows.
  EXPECT_EQ(menu[at].kind, Kind::Separator);

  const MenuEntry* tiers = find(menu, "tray.tiermenu.codex");
  ASSERT_NE(tiers, nullptr);
  // The two flags after the text are enabled and checked. Entry ids join the tool id and the tier
  // id, so the same tier has a different id under each tool. "Pinned…" comes after the daemon's
  // tiers and is disabled.
  const std::vector<MenuEntry> choices = {
      {Kind::Check, "tray.tier.codex.vorn-fast", "Sprint", true, false, {}, {}},
      {Kind::Check, "tray.tier.codex.vorn-auto", "Compass", true, true, {}, {}},
      {Kind::Check, "tray.tier.codex.vorn-standard", "Cruise", true, false, {}, {}},
      {Kind::Check, "tray.tier.codex.vorn-reasoning", "Deep Think", true, false, {}, {}},
      {Kind::Check, "tray.tier.codex.pinned", "Pinned…", false, false, {}, {}},
  };
  EXPECT_EQ(tiers->children, choices);
}

// Before the daemon's list is read (or when the stored tier is not on it),
// the title names no tier, and before it only "Pinned…" is offered, which
// sets nothing.
TEST(TrayMenuLayout, WithoutTheDaemonsTiersATierIsNamedByItsId) {
  ipc::MenuViewModel model;
  model.tools = {row("codex", ToolStatus::Routed, "Codex CLI")};
  ipc::Settings settings;
  settings.default_tier = "vorn-fast";
  // No tiers are passed, so vorn-fast has no label to show although it is stored; the title leaves
  // the name out rather than show the id.
  const auto menu = build_tray_menu(model, settings);
  const MenuEntry* tiers = find(menu, "tray.tiermenu.codex");
  ASSERT_NE(tiers, nullptr);
  EXPECT_EQ(tiers->text, "    Tier ▾");
  EXPECT_EQ(tiers->children,
            (std::vector<MenuEntry>{{Kind::Check, "tray.tier.codex.pinned", "Pinned…", false, false, {}, {}}}));
  // Here the list is known but has no vorn-next, which must give the same nameless title.
  settings.default_tier = "vorn-next";
  EXPECT_EQ(text_of(build_tray_menu(model, settings, kTiers), "tray.tiermenu.codex"), "    Tier ▾");
}

// The mark and the title follow the tier stored for each tool: its own,
// else the default tier, else vorn-auto. Pinned… is never marked.
TEST(TrayMenuLayout, TierSubmenuShowsTheStoredTier) {
  ipc::MenuViewModel model;
  model.tools = {row("codex", ToolStatus::Routed, "Codex CLI"), row("zed", ToolStatus::Routed, "Zed")};
  struct Row {
    const char* name;
    std::optional<std::string> default_tier;
    std::map<std::string, std::string, std::less<>> overrides;
    const char* codex;  // the choice marked under each tool
    const char* zed;
  };
  // In the third row codex has its own vorn-fast while zed falls back to the default
  // vorn-standard. The fifth shows that an explicit vorn-auto is a choice of its own and beats the
  // default vorn-reasoning. The last shows that an override for cline touches neither listed tool.
  const Row rows[] = {
      {"nothing chosen", std::nullopt, {}, "vorn-auto", "vorn-auto"},
      {"a default", "vorn-standard", {}, "vorn-standard", "vorn-standard"},
      {"a tool's own over the default", "vorn-standard", {{"codex", "vorn-fast"}}, "vorn-fast", "vorn-standard"},
      {"a tool's own without a default", std::nullopt, {{"zed", "vorn-reasoning"}}, "vorn-auto", "vorn-reasoning"},
      {"vorn-auto chosen over a default", "vorn-reasoning", {{"codex", "vorn-auto"}}, "vorn-auto", "vorn-reasoning"},
      {"an override of a tool not listed", std::nullopt, {{"cline", "vorn-fast"}}, "vorn-auto", "vorn-auto"},
  };
  // Repeats the labels of kTiers by id to build the expected titles. A tier added to the rows
  // above needs an entry here, or at() throws.
  const std::map<std::string, std::string> labels = {
      {"vorn-auto", "Compass"}, {"vorn-fast", "Sprint"}, {"vorn-standard", "Cruise"}, {"vorn-reasoning", "Deep Think"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ipc::Settings settings;
    settings.default_tier = r.default_tier;
    settings.tool_tier_overrides = r.overrides;
    const MenuTree menu = build_tray_menu(model, settings, kTiers);
    // Pairs each tool with the tier expected under it, so one menu is checked for both tools and a
    // mark set under the wrong one is noticed.
    for (const auto& [tool, marked] : {std::pair{"codex", r.codex}, std::pair{"zed", r.zed}}) {
      SCOPED_TRACE(tool);
      const MenuEntry* submenu = find(menu, std::string("tray.tiermenu.") + tool);
      ASSERT_NE(submenu, nullptr);
      EXPECT_EQ(submenu->text, "    Tier · " + labels.at(marked) + " ▾");
      std::vector<std::string> checked;
      for (const MenuEntry& choice : submenu->children) {
        if (choice.checked) checked.push_back(choice.id);
      }
      // Comparing the whole list, not just looking for the id, also proves that exactly one choice
      // is marked and that "Pinned…" is not.
      EXPECT_EQ(checked, std::vector<std::string>{std::string("tray.tier.") + tool + "." + marked});
    }
  }
}

// Sorting by status has to be stable: b was listed before a and stays before it, so rows are not
// put in order of name.
TEST(TrayMenuLayout, RowsOfOneStatusKeepTheirOrder) {
  ipc::MenuViewModel model;
  model.tools = {row("b", ToolStatus::Routed), row("x", ToolStatus::Unconfigured), row("a", ToolStatus::Routed)};
  const MenuTree menu = build_tray_menu(model);
  // Each routed row takes two places because of its tier submenu: b is at 7 with its submenu at 8,
  // a at 9 with its submenu at 10, which puts x at 11.
  EXPECT_EQ(menu[7].id, "tray.tool.b");
  EXPECT_EQ(menu[9].id, "tray.tool.a");
  EXPECT_EQ(menu[11].id, "tray.tool.x");
}

TEST(TrayMenuLayout, UnreadCount) {
  struct Row {
    std::uint32_t unread;
    const char* expected;
  };
  // With nothing unread the text carries no "(0 unread)", only the plain title.
  for (const Row& r : {Row{0, "Routing Inspector…"}, Row{3, "Routing Inspector… (3 unread)"}}) {
    SCOPED_TRACE(r.unread);
    ipc::MenuViewModel model;
    model.unread_notifications = r.unread;
    EXPECT_EQ(text_of(build_tray_menu(model), "tray.inspector"), r.expected);
  }
}

// While the cap holds, the header says so and a line under it leads to
// the settings; a cap not reached, or none, changes nothing.
TEST(TrayMenuLayout, DailyCapReached) {
  ipc::MenuViewModel model;
  model.status.proxy_state = ProxyState::Running;
  model.spend_today_usd = 10.25;
  const MenuTree plain = build_tray_menu(model);
  model.daily_cap = ipc::DailyCapStanding{20.0, 10.25, {}, false};
  // A cap of 20.0 with 10.25 spent is not reached, so the entries are the same as with no cap at
  // all.
  EXPECT_EQ(ids(build_tray_menu(model)), ids(plain));
  // Only the flag changes; 10.25 is still below 20.0. The menu goes by the flag in the model and
  // does not compare the amounts itself.
  model.daily_cap->reached = true;
  const MenuTree capped = build_tray_menu(model);
  EXPECT_EQ(capped[0].text, "Vorn Router   ● Daily cap reached   $10.25 today  +$0.00 saved");
  EXPECT_EQ(capped[1].id, "tray.cap");
  EXPECT_EQ(capped[1].text, "Daily cap reached: requests refused until midnight · Settings…");
  EXPECT_TRUE(capped[1].enabled);
  // The cap line is the one entry added, without a separator of its own.
  EXPECT_EQ(capped.size(), plain.size() + 1);
  // A stopped proxy says it is off, whatever the cap.
  model.status.proxy_state = ProxyState::Stopped;
  EXPECT_EQ(build_tray_menu(model)[0].text, "Vorn Router   ○ OFF   $10.25 today  +$0.00 saved");
}

// Builds the three forms of the offline menu from one another, so each step below shows just what
// that form adds.
TEST(OfflineMenu, SevenEntriesOrNineWithLastSeen) {
  const std::vector<MenuEntry> bare = {
      menu_item_with_icon("tray.offline", "dialog-warning-symbolic", "Vorn's service is not running", false),
      menu_item("tray.offline.hint", "Reconnecting…", false),
      menu_separator(),
      menu_item("tray.diagnostics", "Diagnostics…"),
      menu_item("tray.logs", "View Logs…"),
      menu_separator(),
      menu_item("tray.quit", "Quit Vorn"),
  };
  // Null stands for no earlier view model, so there are no amounts to show and the "Last seen"
  // line is left out.
  EXPECT_EQ(build_offline_menu(nullptr), bare);

  ipc::MenuViewModel stale;
  stale.spend_today_usd = 1.5;
  stale.savings_today_usd = 0.25;
  std::vector<MenuEntry> with_stale = bare;
  // Index 3 is just after the first separator. The stale line and a separator of its own go in
  // there, which makes nine entries of seven and pushes diagnostics from 3 to 5.
  with_stale.insert(with_stale.begin() + 3,
                    {menu_item("tray.offline.stale", "Last seen: $1.50 today  +$0.25 saved", false), menu_separator()});
  EXPECT_EQ(build_offline_menu(&stale), with_stale);

  // Once the desktop has stopped starting the daemon it says so and offers
  // to start it again, instead of reconnecting.
  std::vector<MenuEntry> stopped = with_stale;
  // Index 1 is the hint: its text is replaced in place. "Start again" then goes in at index 2,
  // directly under it and above the separator, giving ten entries. Unlike the hint it is enabled.
  stopped[1] = menu_item("tray.offline.hint", "It keeps stopping, so it is not started again by itself", false);
  stopped.insert(stopped.begin() + 2, menu_item("tray.offline.start_again", "Start again"));
  EXPECT_EQ(build_offline_menu(&stale, true), stopped);
}

}  // namespace
}  // namespace vorn::desktop::tray
