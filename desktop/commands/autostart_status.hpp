#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::desktop::commands {

// The state of the application's start at log-in (its XDG autostart entry),
// written to the pages as its name: "Registered", "NotRegistered" or
// "Unsupported".
enum class AutostartStatus : std::uint8_t { Registered, NotRegistered, Unsupported };

std::string_view autostart_status_name(AutostartStatus status);

// A failure to change the start at log-in.
struct AutostartError {
  enum class Kind : std::uint8_t {
    // No autostart folder this user may write.
    Unavailable,
    // The entry could not be written or removed; `reason` says why.
    NotChanged,
  };

  Kind kind = Kind::Unavailable;
  std::string reason;  // NotChanged only

  std::string display() const;
};

}  // namespace vorn::desktop::commands
