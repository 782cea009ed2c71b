/*
 * Turns a view model, the settings and the tier list into the tree of entries the tray shows: the
 * first menu, the full one or the offline one. The builders at the end lay out rows and separators
 * from top to bottom, and the helpers above them word single rows or decide whether they appear.
 * Nothing is kept between calls, so equal arguments give equal trees; the rebuild relies on that
 * when it skips a menu whose fingerprint has not changed. A click hands back only an entry's id,
 * so the ids of tool and tier rows carry the tool id.
 */
#include "desktop/tray/tray_menu_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "desktop/tray/tier_choices.hpp"
#include "desktop/tray/tray_ids.hpp"

namespace vorn::desktop::tray {
namespace {

using ipc::ProxyState;
using ipc::ToolStatus;
using ipc::ToolWiring;

// Symbolic icons every icon theme that follows the freedesktop naming has.
constexpr std::string_view kRoutingIcon = "emblem-ok-symbolic";
constexpr std::string_view kWarningIcon = "dialog-warning-symbolic";
constexpr std::string_view kUnreadIcon = "preferences-system-notifications-symbolic";

// A model without a daily cap counts as not reached.
bool cap_reached(const ipc::MenuViewModel& model) { return model.daily_cap && model.daily_cap->reached; }

// The glyph follows the proxy state alone, so it stays filled while the cap holds. Running, with
// 1.5 spent and 0.25 saved, gives "Vorn Router   ● ON   $1.50 today  +$0.25 saved".
std::string header_text(const ipc::MenuViewModel& model) {
  const ProxyState state = model.status.proxy_state;
  const std::string_view glyph = state == ProxyState::Running ? "●" : "○";
  // While the cap holds, the proxy runs but model requests are refused.
  const std::string_view word = state == ProxyState::Running && cap_reached(model) ? "Daily cap reached"
                                : state == ProxyState::Running                     ? "ON"
                                : state == ProxyState::Restarting                  ? "RESTARTING"
                                                                                   : "OFF";
  return fmt::format("Vorn Router   {} {}   ${:.2f} today  +${:.2f} saved", glyph, word, model.spend_today_usd,
                     model.savings_today_usd);
}

// A signed-in account shows its e-mail; with no key at all, sign-in is
// offered. A key the user pasted (or gave the daemon) needs no sign-in, so
// then there is no account line.
std::optional<MenuEntry> account_entry(const ipc::MenuViewModel& model) {
  // The e-mail is tested before the key, so a signed-in account keeps its line even when a key is
  // configured too.
  if (model.account_email) return menu_item(kAccountId, fmt::format("{}   ·   Pro plan", *model.account_email), false);
  if (model.status.api_key_configured) return std::nullopt;
  return menu_item(kAccountId, "Sign in…", true);
}

std::string activity_text(const ipc::MenuViewModel& model) {
  if (!model.last_route) return "No activity yet";
  const auto& route = *model.last_route;
  // A request of no tool Vorn knows names only its model.
  const std::string from = route.tool_name ? fmt::format("{} → ", *route.tool_name) : std::string();
  // Four decimals, because one request can cost less than a cent: 0.0032 reads $0.0032, where the
  // header's two decimals would give $0.00.
  return fmt::format("Just routed: {}{}   (${:.4f}, {}ms)", from, route.model_used, route.cost_usd, route.latency_ms);
}

std::string today_text(const ipc::MenuViewModel& model) {
  // No count and a count of zero differ: the first gives the bare title, the second "Today: 0
  // requests".
  if (!model.requests_today) return "Today's requests";
  const std::uint64_t count = *model.requests_today;
  return fmt::format("Today: {} {}", count, count == 1 ? "request" : "requests");
}

// Sort key of the tool rows, lowest first: routed tools lead and leftovers close the list. The
// switch has no default, so a compiler can warn when a new status has no rank.
int status_rank(ToolStatus status) {
  switch (status) {
    case ToolStatus::Routed: return 0;
    case ToolStatus::Drifted: return 1;
    case ToolStatus::Unconfigured: return 2;
    case ToolStatus::Disconnected: return 3;
    case ToolStatus::Orphaned: return 4;
  }
  // Reached only by a value outside the cases above, which then sorts last.
  return 5;
}

MenuEntry tool_entry(const ToolWiring& row) {
  // A row without a descriptor goes by its bare id.
  const std::string& name = row.descriptor ? row.descriptor->name : row.id;
  const std::string id = std::string(kToolIdPrefix) + row.id;
  // Only a leftover's row is disabled; a drifted, disconnected or unwired tool can still be
  // clicked.
  const bool enabled = row.status != ToolStatus::Orphaned;
  switch (row.status) {
    case ToolStatus::Routed: {
      // The version needs both a descriptor and a version in it; "Foo" at 1.2 then reads "Foo 1.2
      // · routing".
      const bool versioned = row.descriptor && row.descriptor->version;
      return menu_item_with_icon(
          id, kRoutingIcon, fmt::format("{}{} · routing", name, versioned ? " " + *row.descriptor->version : ""));
    }
    case ToolStatus::Drifted:
      return menu_item_with_icon(id, kWarningIcon, fmt::format("{} (changed outside Vorn)", name), enabled);
    case ToolStatus::Orphaned:
      return menu_item_with_icon(id, kWarningIcon, fmt::format("{} (Vorn leftover, tool gone)", name), enabled);
    case ToolStatus::Disconnected: return menu_item(id, fmt::format("{} (disconnected)", name), enabled);
    case ToolStatus::Unconfigured: break;
  }
  return menu_item(id, fmt::format("{} (not wired)", name), enabled);
}

// The choices under a routed tool, the mark on the tier stored for it and
// the title naming that tier, each tier by the daemon's label.
MenuEntry tier_submenu(const std::string& tool_id, const ipc::Settings& settings,
                       const std::vector<ipc::TierInfo>& tiers) {
  const std::string_view stored = stored_tier(settings, tool_id);
  MenuEntry submenu{MenuEntry::Kind::Submenu, std::string(kTierMenuIdPrefix) + tool_id,
                    tier_submenu_title(tiers, stored), true, false, {}, {}};
  const auto choice = [&](std::string_view id, std::string_view label, bool choosable) {
    // Tool "foo" and tier "fast" give the id "tray.tier.foo.fast". The mark goes to the choice
    // whose id equals the stored tier, so a stored id missing from `tiers` marks none.
    submenu.children.push_back({MenuEntry::Kind::Check, fmt::format("{}{}.{}", kTierIdPrefix, tool_id, id),
                                std::string(label), choosable, choosable && id == stored, {}, {}});
  };
  for (const ipc::TierInfo& tier : tiers) choice(tier.id, tier.label, true);
  // Comes last and is there even when `tiers` is empty. Passing false leaves it disabled and also
  // unmarked, whatever tier is stored.
  choice(kPinnedChoiceId, kPinnedChoiceLabel, false);
  return submenu;
}

}  // namespace

MenuTree build_first_menu() {
  return {menu_item(kInitId, "Vorn Router  \u22ef initializing", false), menu_separator(),
          menu_item(kQuitId, "Quit Vorn")};
}

MenuTree build_tray_menu(const ipc::MenuViewModel& model, const ipc::Settings& settings,
                         const std::vector<ipc::TierInfo>& tiers) {
  MenuTree menu;
  menu.push_back(menu_item(kHeaderId, header_text(model)));
  // This test ignores the proxy state, unlike the header's wording, so the row can also stand
  // under a header that says OFF.
  if (cap_reached(model)) {
    menu.push_back(menu_item_with_icon(kCapReachedId, kWarningIcon,
                                       "Daily cap reached: requests refused until midnight · Settings…"));
  }
  menu.push_back(menu_separator());
  if (auto account = account_entry(model)) menu.push_back(std::move(*account));
  menu.push_back(menu_item(kActivityId, activity_text(model), false));
  menu.push_back(menu_item(kTodayId, today_text(model)));
  menu.push_back(menu_separator());

  // The model is const, so a copy is sorted. The sort is stable, which keeps the daemon's order
  // within one status: orphaned A, routed B, drifted C, routed D become B, D, C, A.
  std::vector<ToolWiring> rows = model.tools;
  std::ranges::stable_sort(rows, {}, [](const ToolWiring& row) { return status_rank(row.status); });
  // Counts routed rows only, so the title can say 2 above four rows.
  const auto routed = std::ranges::count(rows, ToolStatus::Routed, &ToolWiring::status);
  menu.push_back(menu_item(kToolsHeaderId, fmt::format("Connected Tools ({})", routed), false));
  for (const ToolWiring& row : rows) {
    menu.push_back(tool_entry(row));
    // The submenu directly follows its tool's row; tools in other states get none.
    if (row.status == ToolStatus::Routed) menu.push_back(tier_submenu(row.id, settings, tiers));
  }
  menu.push_back(menu_separator());

  menu.push_back(menu_item(kDetectId, "Detect More Tools…"));
  menu.push_back(menu_separator());
  menu.push_back(menu_item(kDashboardId, "Open Dashboard ↗"));
  menu.push_back(model.unread_notifications > 0
                     ? menu_item_with_icon(kInspectorId, kUnreadIcon,
                                           fmt::format("Routing Inspector… ({} unread)", model.unread_notifications))
                     : menu_item(kInspectorId, "Routing Inspector…"));
  menu.push_back(menu_item(kConnectedToolsId, "Connected Tools…"));
  menu.push_back(menu_item(kDiagnosticsId, "Diagnostics…"));
  menu.push_back(menu_item(kSettingsId, "Settings…"));
  menu.push_back(menu_item(kLogsId, "View Logs…"));
  menu.push_back(menu_separator());
  menu.push_back(menu_item(kAboutId, "About Vorn"));
  menu.push_back(menu_item(kQuitId, "Quit Vorn"));
  return menu;
}

MenuTree build_offline_menu(const ipc::MenuViewModel* stale, bool service_stopped) {
  MenuTree menu;
  menu.push_back(menu_item_with_icon(kOfflineId, kWarningIcon, "Vorn's service is not running", false));
  // Exactly one hint is shown, and "Start again" is offered only once nothing restarts the service
  // by itself.
  if (service_stopped) {
    menu.push_back(menu_item(kOfflineHintId, "It keeps stopping, so it is not started again by itself", false));
    menu.push_back(menu_item(kStartAgainId, "Start again"));
  } else {
    menu.push_back(menu_item(kOfflineHintId, "Reconnecting…", false));
  }
  menu.push_back(menu_separator());
  // The amounts bring their own separator, so with no model seen yet two separators do not end up
  // side by side.
  if (stale != nullptr) {
    menu.push_back(menu_item(kOfflineStaleId,
                             fmt::format("Last seen: ${:.2f} today  +${:.2f} saved", stale->spend_today_usd,
                                         stale->savings_today_usd),
                             false));
    menu.push_back(menu_separator());
  }
  menu.push_back(menu_item(kDiagnosticsId, "Diagnostics…"));
  menu.push_back(menu_item(kLogsId, "View Logs…"));
  menu.push_back(menu_separator());
  // Quit closes the first, the full and the offline menu alike, so the program can be left in any
  // state.
  menu.push_back(menu_item(kQuitId, "Quit Vorn"));
  return menu;
}

}  // namespace vorn::desktop::tray
