#pragma once

#include <string_view>

namespace vorn::desktop::commands {

// What a command emits once its daemon call succeeded.
inline constexpr std::string_view kToolWired = "vorn://tool-wired";
inline constexpr std::string_view kToolUnwired = "vorn://tool-unwired";
inline constexpr std::string_view kDaemonStatusChanged = "vorn://daemon-status-changed";
// An update was installed; the restart into it follows.
inline constexpr std::string_view kUpdateInstalled = "vorn://update-installed";

}  // namespace vorn::desktop::commands
