#pragma once

#include <string_view>

namespace vorn::desktop::shell {

// The log targets of the desktop shell's events.
inline constexpr std::string_view kAppLogTarget = "vorn_desktop";
inline constexpr std::string_view kTrayLogTarget = "vorn_desktop::tray";
inline constexpr std::string_view kDeepLinkLogTarget = "vorn_desktop::deep_link";

}  // namespace vorn::desktop::shell
