#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/env.hpp"

namespace vorn::desktop::web_host {

// WebKit's own switch: set to anything but "0", it starts the web processes
// without their sandbox.
inline constexpr const char* kSandboxOffSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// WAYLAND_DISPLAY where the program draws on a Wayland display, which the
// web processes then draw on too; none on X11.
std::optional<std::string> wayland_display_in_use();

// What WebKit's sandbox needs. It starts each web process under bubblewrap,
// which reaches the session bus through xdg-dbus-proxy; both paths were
// fixed when WebKit was built. On Wayland it shows them the display's
// socket, in the runtime folder.
struct SandboxNeeds {
  std::filesystem::path bubblewrap = "/usr/bin/bwrap";
  std::filesystem::path dbus_proxy = "/usr/bin/xdg-dbus-proxy";
  std::optional<std::string> off_switch = core::platform::env_var(kSandboxOffSwitch);
  std::optional<std::string> wayland_display = wayland_display_in_use();
  std::optional<std::string> runtime_dir = core::platform::env_var("XDG_RUNTIME_DIR");
  std::optional<std::string> session_bus = core::platform::env_var("DBUS_SESSION_BUS_ADDRESS");
};

// Whether the web processes can start in WebKit's sandbox and reach the
// display from there; asked before the first one starts (and before a
// window is shown for it), since where they cannot WebKit ends the whole
// program (a tool missing or failing, namespaces refused, the display out
// of reach) or, in a container, runs them without it after one warning of
// its own. Both tools are tried as WebKit runs them.
// The error says why and how to mend it. The user's off switch is no
// error: it is logged as a WARN at each call.
std::expected<void, std::string> check_web_sandbox(const SandboxNeeds& needs = {});

}  // namespace vorn::desktop::web_host
