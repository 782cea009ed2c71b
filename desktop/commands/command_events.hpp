#pragma once

#include <string_view>

namespace vorn::desktop::commands {

// What a command emits once its daemon call succeeded.
inline constexpr std::string_view kToolWired = "vorn://tool-wired";
inline constexpr std::string_view kToolUnwired = "vorn://tool-unwired";
inline constexpr std::string_view kDaemonStatusChanged = "vorn://daemon-status-changed";

}  // namespace vorn::desktop::commands
