#include "desktop/commands/application_commands.hpp"

#include "core/log.hpp"
#include "desktop/commands/launch_agent.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::commands {
namespace {

log::Level frontend_level(std::string_view level) {
  if (level == "error") return log::Level::Error;
  if (level == "warn") return log::Level::Warn;
  return log::Level::Info;
}

Answer launch_agent_failure(const LaunchAgentError& error) { return fail_internal("launch_agent: " + error.display()); }

}  // namespace

Answer quit_app(runtime::AppHandle& app) {
  app.exit(0);
  return answer_null();
}

Answer log_frontend(std::string level, std::string message) {
  log::emit(frontend_level(level), config::kCommandsLogTarget, "[frontend] " + message);
  return answer_null();
}

Answer popover_hide() { return answer_null(); }

Answer popover_is_visible() { return answer(false); }

Answer launch_agent_status() { return answer(launch_agent_status_name(LaunchAgentStatus::Unsupported)); }

Answer launch_agent_register() { return launch_agent_failure({LaunchAgentError::Kind::Unavailable, {}}); }

Answer launch_agent_unregister() { return launch_agent_failure({LaunchAgentError::Kind::Unavailable, {}}); }

Answer launch_agent_open_settings() { return answer_null(); }

}  // namespace vorn::desktop::commands
