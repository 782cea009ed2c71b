#pragma once

#include "desktop/commands/answer.hpp"

namespace vorn::desktop::commands {

// Start at log-in, kept in the XDG autostart entry of the application id
// (launcher/autostart_entry.hpp), with the folders the environment names at
// each call. Each answers the status the entry gives afterwards, or
// "internal" with "autostart: " and the AutostartError's text.
Answer autostart_status();
// On: the entry starts this program, as its own path names it, in the
// background. Off: no entry starts it.
Answer set_autostart(bool enabled);

}  // namespace vorn::desktop::commands
