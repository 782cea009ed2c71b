/*
 * Gives each proxy state its fixed lowercase word.
 */
#include "daemon/proxy_config.hpp"

namespace vorn::daemon {

std::string_view proxy_state_name(ProxyState state) {
  switch (state) {
    case ProxyState::Running: return "running";
    case ProxyState::Stopped: return "stopped";
    case ProxyState::Restarting: return "restarting";
  }
  // Reached only by a value outside the enumerators.
  return "running";
}

}  // namespace vorn::daemon
