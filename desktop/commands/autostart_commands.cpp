/*
 * Reads and changes the start at log-in through the launcher's autostart functions, and reports
 * the result by name. Both commands end in status_answer, which asks the launcher for the current
 * state and maps it to the pages' status.
 */
#include "desktop/commands/autostart_commands.hpp"

#include <expected>
#include <string>

#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "desktop/commands/autostart_status.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/launcher/autostart_entry.hpp"

namespace vorn::desktop::commands {
namespace {

using launcher::AutostartFolders;
using launcher::AutostartState;

AutostartStatus status_of(AutostartState state) {
  switch (state) {
    case AutostartState::On: return AutostartStatus::Registered;
    case AutostartState::Off: return AutostartStatus::NotRegistered;
    case AutostartState::Unsupported: return AutostartStatus::Unsupported;
  }
  // Reached only by a value outside the enumerators; the cases above cover the named ones.
  return AutostartStatus::Unsupported;
}

Answer failure(const AutostartError& error) { return fail_internal("autostart: " + error.display()); }

Answer status_answer(const AutostartFolders& folders) {
  return answer(autostart_status_name(status_of(launcher::autostart_state(folders))));
}

}  // namespace

Answer autostart_status() { return status_answer(AutostartFolders::from_environment()); }

Answer set_autostart(bool enabled) {
  const auto folders = AutostartFolders::from_environment();
  // Stops before any change is tried; the empty braces give the default kind, Unavailable, which
  // needs no reason.
  if (launcher::autostart_state(folders) == AutostartState::Unsupported) return failure({});
  std::expected<void, std::string> changed;
  if (enabled) {
    const auto program = core::platform::current_executable();
    // The entry has to name a program to start, so without a path nothing is written. Turning off
    // needs no path.
    if (!program) return failure({AutostartError::Kind::NotChanged, "this program's own path is not known"});
    changed = launcher::turn_autostart_on(folders, *program);
  } else {
    changed = launcher::turn_autostart_off(folders);
  }
  if (!changed) return failure({AutostartError::Kind::NotChanged, changed.error()});
  log::info(config::kCommandsLogTarget, enabled ? "start at log-in turned on" : "start at log-in turned off");
  // Reads the state again, so the page learns what the entry now gives, not what it asked for.
  return status_answer(folders);
}

}  // namespace vorn::desktop::commands
