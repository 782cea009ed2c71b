#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/build_config.hpp"

// The desktop's fixed configuration: identity, link scheme, vendor addresses.
// Nothing here is read at run time.
namespace vorn::desktop::config {

inline constexpr std::string_view kProductName = "Vorn Router";

inline constexpr std::string_view kVersionText = core::build::kVersion;

// Also the GApplication id, the Secret Service service and the .desktop name.
inline constexpr std::string_view kAppId = core::build::kAppId;

// Link schemes handed to the desktop by the system ("vorn://auth").
inline constexpr std::array<std::string_view, 1> kLinkSchemes = {"vorn"};

// The vendor's web site: sign-in, token exchange, dashboard.
inline constexpr std::string_view kWebBase = core::build::kWebBase;

// The windows' WM_CLASS class and Wayland app_id, named by the launcher's
// StartupWMClass and file name so menus and docks match the windows to it.
inline constexpr std::string_view kWindowClass = kAppId;

// The product mark's name in the icon theme, which the launcher and the
// link handler's entry give as their Icon.
inline constexpr std::string_view kIconName = kAppId;

// The command-line flag of a start at log-in: the tray and the daemon come
// up, and no window opens unless set-up is due.
inline constexpr std::string_view kBackgroundFlag = "--background";

// The pages' background (`--bg` in ui/styles.css): web views show it
// wherever no page has painted yet.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};
inline constexpr Rgb kPageBackground{0x0d, 0x0d, 0x0d};

// Where the pages live: scheme `vorn-ui`, host `app`.
inline constexpr std::string_view kPageScheme = "vorn-ui";
inline constexpr std::string_view kPageHost = "app";
inline constexpr std::string_view kPageOrigin = "vorn-ui://app";

}  // namespace vorn::desktop::config
