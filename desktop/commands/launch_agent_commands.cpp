/*
 * Reads and changes the start at log-in through the launcher's autostart entry. Registering,
 * unregistering and the settings switch share one path, change, which reads the folders from the
 * environment, makes the change and then reads the state back. The answer is thus what the entry
 * says afterwards, not what was asked for.
 */
#include "desktop/commands/launch_agent_commands.hpp"

#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "desktop/commands/launch_agent.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/launcher/autostart_entry.hpp"

namespace vorn::desktop::commands {
namespace {

using launcher::AutostartFolders;
using launcher::AutostartState;

LaunchAgentStatus status_of(AutostartState state) {
  switch (state) {
    case AutostartState::On: return LaunchAgentStatus::Registered;
    case AutostartState::Off: return LaunchAgentStatus::NotRegistered;
    case AutostartState::Unsupported: return LaunchAgentStatus::Unsupported;
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // when a new state is not handled.
  return LaunchAgentStatus::Unsupported;
}

Answer failure(const LaunchAgentError& error) { return fail_internal("launch_agent: " + error.display()); }

Answer status_answer(const AutostartFolders& folders) {
  return answer(launch_agent_status_name(status_of(launcher::autostart_state(folders))));
}

// Turns the entry on or off and answers the status it then gives.
Answer change(bool on) {
  const auto folders = AutostartFolders::from_environment();
  // Checked before anything is written. The empty braces give a LaunchAgentError of its default
  // kind, Unavailable.
  if (launcher::autostart_state(folders) == AutostartState::Unsupported) return failure({});
  std::expected<void, std::string> changed;
  if (on) {
    const auto program = core::platform::current_executable();
    // The entry has to name a program to start, so turning it on needs this path; turning it off
    // does not.
    if (!program) return failure({LaunchAgentError::Kind::CallFailed, "this program's own path is not known"});
    changed = launcher::turn_autostart_on(folders, *program);
  } else {
    changed = launcher::turn_autostart_off(folders);
  }
  if (!changed) return failure({LaunchAgentError::Kind::CallFailed, changed.error()});
  log::info(config::kCommandsLogTarget, on ? "start at log-in turned on" : "start at log-in turned off");
  return status_answer(folders);
}

}  // namespace

Answer launch_agent_status() { return status_answer(AutostartFolders::from_environment()); }

Answer launch_agent_register() { return change(true); }

Answer launch_agent_unregister() { return change(false); }

Answer launch_agent_open_settings() { return answer_null(); }

Answer set_launch_at_login(bool enabled) { return change(enabled); }

}  // namespace vorn::desktop::commands
