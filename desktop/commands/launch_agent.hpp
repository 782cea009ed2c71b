#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::desktop::commands {

// The state of the application's login item, written to the pages as its
// name. This desktop has no login-item service: only Unsupported occurs.
enum class LaunchAgentStatus : std::uint8_t { Registered, NotRegistered, RequiresApproval, NotFound, Unsupported };

std::string_view launch_agent_status_name(LaunchAgentStatus status);

// A failure of the login-item service.
struct LaunchAgentError {
  enum class Kind : std::uint8_t { Unavailable, CallFailed };

  Kind kind = Kind::Unavailable;
  std::string service_text;  // CallFailed only

  std::string display() const;
};

}  // namespace vorn::desktop::commands
