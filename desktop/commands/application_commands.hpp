#pragma once

#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/runtime/app_handle.hpp"

namespace vorn::desktop::commands {

// Commands that need neither the daemon nor a window. The popover does not
// exist on this desktop, so its commands answer fixed values.

// The shell's ordinary exit with code 0 (a daemon this run started is stopped).
Answer quit_app(runtime::AppHandle& app);
// A page's message into the desktop's log: "error" → ERROR, "warn" → WARN,
// any other text → INFO, compared exactly.
Answer log_frontend(std::string level, std::string message);
Answer popover_hide();
Answer popover_is_visible();

}  // namespace vorn::desktop::commands
