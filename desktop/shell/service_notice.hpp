#pragma once

#include <functional>

#include "desktop/background/notification_display.hpp"
#include "desktop/runtime/daemon_service.hpp"

namespace vorn::desktop::shell {

// How many of the daemon's last lines the notice quotes; Diagnostics shows
// all it has.
inline constexpr std::size_t kNoticeLines = 3;

// The notice that the desktop gave up on the daemon: how often it ended, its
// last lines, and "Start again", which calls `start_again`; withdrawn once
// the daemon runs again.
background::Notice service_keeps_stopping_notice(const runtime::ServiceReport& report,
                                                 std::function<void()> start_again);

}  // namespace vorn::desktop::shell
