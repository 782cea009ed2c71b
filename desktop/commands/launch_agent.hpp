#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::desktop::commands {

// The state of the application's start at log-in, written to the pages as
// its name. Here it is the XDG autostart entry: Registered, NotRegistered or
// Unsupported; the other two never occur.
enum class LaunchAgentStatus : std::uint8_t { Registered, NotRegistered, RequiresApproval, NotFound, Unsupported };

std::string_view launch_agent_status_name(LaunchAgentStatus status);

// A failure to change the start at log-in.
struct LaunchAgentError {
  enum class Kind : std::uint8_t {
    // No autostart folder this user may write.
    Unavailable,
    // The entry could not be written or removed; `service_text` says why.
    CallFailed,
  };

  Kind kind = Kind::Unavailable;
  std::string service_text;  // CallFailed only

  std::string display() const;
};

}  // namespace vorn::desktop::commands
