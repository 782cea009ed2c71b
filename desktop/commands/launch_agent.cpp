#include "desktop/commands/launch_agent.hpp"

#include <array>

namespace vorn::desktop::commands {

std::string_view launch_agent_status_name(LaunchAgentStatus status) {
  static constexpr std::array<std::string_view, 5> kNames = {"Registered", "NotRegistered", "RequiresApproval",
                                                             "NotFound", "Unsupported"};
  return kNames[static_cast<std::size_t>(status)];
}

std::string LaunchAgentError::display() const {
  if (kind == Kind::CallFailed) return "SMAppService call failed: " + service_text;
  return "SMAppService is unavailable (macOS < 13 or non-darwin target)";
}

}  // namespace vorn::desktop::commands
