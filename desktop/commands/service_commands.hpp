#pragma once

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// The daemon as the desktop keeps it running, for the Diagnostics page. Both
// run inline: the supervisor lives on the main loop.

// Its report (runtime::ServiceReport's record).
Answer service_state(const Services& services);
// "Start again", after the desktop gave up on it; null.
Answer start_service_again(const Services& services);

}  // namespace vorn::desktop::commands
