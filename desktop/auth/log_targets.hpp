#pragma once

#include <string_view>

namespace vorn::desktop::auth {

// The log targets of sign-in's and the key store's events.
inline constexpr std::string_view kKeychainLogTarget = "vorn_desktop::keychain";
inline constexpr std::string_view kBrowserAuthLogTarget = "vorn_desktop::browser_auth";
inline constexpr std::string_view kDeepLinkLogTarget = "vorn_desktop::deep_link";

}  // namespace vorn::desktop::auth
