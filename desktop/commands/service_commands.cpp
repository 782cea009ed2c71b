/*
 * Reports on the daemon's supervisor and asks it to start again, without awaiting any result.
 */
#include "desktop/commands/service_commands.hpp"

namespace vorn::desktop::commands {

Answer service_state(const Services& services) { return answer(services.daemon.report()); }

Answer start_service_again(const Services& services) {
  services.daemon.start_again();
  return answer_null();
}

}  // namespace vorn::desktop::commands
