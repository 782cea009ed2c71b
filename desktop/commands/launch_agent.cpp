/*
 * Turns the start at log-in's states and failures into the texts the pages receive.
 */
#include "desktop/commands/launch_agent.hpp"

#include <array>

namespace vorn::desktop::commands {

std::string_view launch_agent_status_name(LaunchAgentStatus status) {
  // Indexed by the enum's value, so the names must keep the enumerators' order: Unsupported is 4,
  // the last.
  static constexpr std::array<std::string_view, 5> kNames = {"Registered", "NotRegistered", "RequiresApproval",
                                                             "NotFound", "Unsupported"};
  return kNames[static_cast<std::size_t>(status)];
}

std::string LaunchAgentError::display() const {
  if (kind == Kind::CallFailed) return "autostart entry not changed: " + service_text;
  return "no autostart folder can be written on this system";
}

}  // namespace vorn::desktop::commands
