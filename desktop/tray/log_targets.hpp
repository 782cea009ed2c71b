#pragma once

#include <string_view>

namespace vorn::desktop::tray {

// The log targets of the tray's events.
inline constexpr std::string_view kAppLogTarget = "vorn_desktop";
inline constexpr std::string_view kTrayLogTarget = "vorn_desktop::tray";
inline constexpr std::string_view kNotificationsLogTarget = "vorn_desktop::notifications";
inline constexpr std::string_view kFirstRunLogTarget = "vorn_desktop::first_run";

}  // namespace vorn::desktop::tray
