/*
 * Names the log targets as compile-time constants, so call sites share one spelling. Every target
 * but the first extends "vorn_desktop" with "::" and a suffix.
 */
#pragma once

#include <string_view>

namespace vorn::desktop::config {

// The desktop's log targets, one per kind of event; SPDLOG_LEVEL filters by
// these names.
inline constexpr std::string_view kAppLogTarget = "vorn_desktop";
inline constexpr std::string_view kAssetsLogTarget = "vorn_desktop::assets";
inline constexpr std::string_view kBridgeLogTarget = "vorn_desktop::bridge";
inline constexpr std::string_view kBrowserAuthLogTarget = "vorn_desktop::browser_auth";
// A failed update check answers null just as an up-to-date one does; the level and text logged
// under this target tell the two apart.
inline constexpr std::string_view kCommandsLogTarget = "vorn_desktop::commands";
inline constexpr std::string_view kDeepLinkLogTarget = "vorn_desktop::deep_link";
inline constexpr std::string_view kFirstRunLogTarget = "vorn_desktop::first_run";
inline constexpr std::string_view kKeychainLogTarget = "vorn_desktop::keychain";
inline constexpr std::string_view kMenuStateLogTarget = "vorn_desktop::menu_state";
inline constexpr std::string_view kNotificationsLogTarget = "vorn_desktop::notifications";
inline constexpr std::string_view kTrayLogTarget = "vorn_desktop::tray";

}  // namespace vorn::desktop::config
