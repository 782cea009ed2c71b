#pragma once

#include <string_view>

namespace vorn::desktop::commands {

// The log targets of the command layer's events.
inline constexpr std::string_view kCommandsLogTarget = "vorn_desktop::commands";

}  // namespace vorn::desktop::commands
