#pragma once

#include <string_view>

namespace vorn::desktop::tray {

// The ids of the tray menu's entries: the layout gives them, a click hands
// one back to the tray's actions.
inline constexpr std::string_view kInitId = "tray.init";
inline constexpr std::string_view kHeaderId = "tray.header";
// Shown while the daily cost cap holds; opens the settings.
inline constexpr std::string_view kCapReachedId = "tray.cap";
inline constexpr std::string_view kAccountId = "tray.account";
inline constexpr std::string_view kActivityId = "tray.activity";
inline constexpr std::string_view kTodayId = "tray.today";
inline constexpr std::string_view kToolsHeaderId = "tray.tools.header";
// Followed by a tool id; the tier submenu's by a tool id, its choices by
// "{tool id}.{tier}".
inline constexpr std::string_view kToolIdPrefix = "tray.tool.";
inline constexpr std::string_view kTierMenuIdPrefix = "tray.tiermenu.";
inline constexpr std::string_view kTierIdPrefix = "tray.tier.";
inline constexpr std::string_view kDetectId = "tray.detect";
inline constexpr std::string_view kDashboardId = "tray.dashboard";
inline constexpr std::string_view kInspectorId = "tray.inspector";
inline constexpr std::string_view kConnectedToolsId = "tray.connected_tools";
inline constexpr std::string_view kDiagnosticsId = "tray.diagnostics";
inline constexpr std::string_view kSettingsId = "tray.settings";
inline constexpr std::string_view kLogsId = "tray.logs";
inline constexpr std::string_view kAboutId = "tray.about";
inline constexpr std::string_view kQuitId = "tray.quit";
inline constexpr std::string_view kOfflineId = "tray.offline";
inline constexpr std::string_view kOfflineHintId = "tray.offline.hint";
inline constexpr std::string_view kOfflineStaleId = "tray.offline.stale";
inline constexpr std::string_view kStartAgainId = "tray.offline.start_again";

}  // namespace vorn::desktop::tray
