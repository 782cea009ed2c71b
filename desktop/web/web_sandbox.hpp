#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/platform/env.hpp"

namespace vorn::desktop::web {

// WebKit's own switch: set to anything but "0", it starts the web processes
// without their sandbox.
inline constexpr const char* kSandboxOffSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// What WebKit's sandbox needs. It starts each web process under bubblewrap,
// which reaches the session bus through xdg-dbus-proxy; both paths were
// fixed when WebKit was built.
struct SandboxNeeds {
  std::filesystem::path bubblewrap = "/usr/bin/bwrap";
  std::filesystem::path dbus_proxy = "/usr/bin/xdg-dbus-proxy";
  std::optional<std::string> off_switch = core::platform::env_var(kSandboxOffSwitch);
};

// Whether the web processes can start in WebKit's sandbox; asked before the
// first one starts, since where it cannot WebKit ends the whole program (a
// tool missing, namespaces refused) or, in a container, runs them without
// it after one warning of its own. The error says why and how to mend it.
// The user's off switch is no error: it is logged as a WARN at each call.
std::expected<void, std::string> check_web_sandbox(const SandboxNeeds& needs = {});

}  // namespace vorn::desktop::web
