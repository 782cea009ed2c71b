#pragma once

#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/runtime/app_handle.hpp"

namespace vorn::desktop::commands {

// The pages' way to open the desktop's windows and close the wizard. Each
// forwards to the shell's window operation; a failure answers "internal"
// "window: {text}". Main loop only.
Answer open_settings(runtime::AppHandle& app);
Answer open_wizard(runtime::AppHandle& app);
Answer close_wizard(runtime::AppHandle& app);
Answer open_logs(runtime::AppHandle& app);
Answer open_diagnostics(runtime::AppHandle& app);
Answer open_routing_inspector(runtime::AppHandle& app);
Answer open_drift_modal(runtime::AppHandle& app, std::string tool_id);

}  // namespace vorn::desktop::commands
