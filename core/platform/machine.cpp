/*
 * Asks uname for the architecture, with a fixed word in place of a failed or empty answer.
 */
#include "core/platform/machine.hpp"

#include <sys/utsname.h>

namespace vorn::core::platform {

std::string machine_name() {
  utsname info{};
  if (uname(&info) != 0 || info.machine[0] == '\0') return "unknown";
  return info.machine;
}

}  // namespace vorn::core::platform
