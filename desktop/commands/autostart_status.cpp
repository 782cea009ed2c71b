/*
 * Supplies the texts for autostart states and errors.
 */
#include "desktop/commands/autostart_status.hpp"

#include <array>
#include <cstddef>

namespace vorn::desktop::commands {

std::string_view autostart_status_name(AutostartStatus status) {
  // Indexed by the enumerator's value, so the names must follow the enum's order: NotRegistered is
  // 1 and picks the second.
  static constexpr std::array<std::string_view, 3> kNames = {"Registered", "NotRegistered", "Unsupported"};
  return kNames[static_cast<std::size_t>(status)];
}

std::string AutostartError::display() const {
  if (kind == Kind::NotChanged) return "autostart entry not changed: " + reason;
  return "no autostart folder can be written on this system";
}

}  // namespace vorn::desktop::commands
