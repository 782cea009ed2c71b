/*
 * Answers the commands that concern the application itself, without asking the daemon: exit, a
 * page's log line and the fixed popover replies.
 */
#include "desktop/commands/application_commands.hpp"

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::commands {
namespace {

log::Level frontend_level(std::string_view level) {
  if (level == "error") return log::Level::Error;
  if (level == "warn") return log::Level::Warn;
  return log::Level::Info;
}

}  // namespace

Answer quit_app(runtime::AppHandle& app) {
  app.exit(0);
  return answer_null();
}

Answer log_frontend(std::string level, std::string message) {
  // The prefix tells a page's messages from the desktop's own under the shared target.
  log::emit(frontend_level(level), config::kCommandsLogTarget, "[frontend] " + message);
  return answer_null();
}

Answer popover_hide() { return answer_null(); }

Answer popover_is_visible() { return answer(false); }

}  // namespace vorn::desktop::commands
