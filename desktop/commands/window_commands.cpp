#include "desktop/commands/window_commands.hpp"

namespace vorn::desktop::commands {
namespace {

Answer window_answer(const runtime::WindowResult& result) {
  if (!result) return fail_internal("window: " + result.error());
  return answer_null();
}

}  // namespace

Answer open_settings(runtime::AppHandle& app) { return window_answer(app.open_shell("settings")); }

Answer open_wizard(runtime::AppHandle& app) { return window_answer(app.open_wizard_window()); }

Answer close_wizard(runtime::AppHandle& app) { return window_answer(app.close_wizard()); }

Answer open_logs(runtime::AppHandle& app) { return window_answer(app.open_logs()); }

Answer open_diagnostics(runtime::AppHandle& app) { return window_answer(app.open_diagnostics()); }

Answer open_routing_inspector(runtime::AppHandle& app) { return window_answer(app.open_routing_inspector()); }

Answer open_drift_modal(runtime::AppHandle& app, std::string tool_id) {
  return window_answer(app.open_drift_window(tool_id));
}

}  // namespace vorn::desktop::commands
