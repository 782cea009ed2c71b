#pragma once

#include "desktop/commands/answer.hpp"

namespace vorn::desktop::commands {

// Start at log-in, kept in the XDG autostart entry of the application id
// (launcher/autostart_entry.hpp), with the folders the environment names at
// each call. Each answers the status the entry gives afterwards, or
// "internal" with "launch_agent: " and the LaunchAgentError's text.
Answer launch_agent_status();
// The entry starts this program, as its own path names it, in the background.
Answer launch_agent_register();
Answer launch_agent_unregister();
// Nothing to open: the entry is the whole of it.
Answer launch_agent_open_settings();
// Registers or unregisters.
Answer set_launch_at_login(bool enabled);

}  // namespace vorn::desktop::commands
