#pragma once

#include <optional>
#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// Checks the key's shape first, so a bad paste never replaces a working
// stored key (which is re-sent to every restarted daemon); then stores it
// and hands it to the daemon. A daemon that refuses it leaves it stored.
Answer set_api_key(const Services& services, std::string key);

// The stored key's tail without asking the daemon; with nothing stored, the
// daemon's status, and "not configured" when the daemon cannot say.
Answer get_api_key_status(const Services& services);

// Sign-out: every tool restored first; only when all were, the stored key and
// then the daemon's key are removed.
Answer clear_api_key(const Services& services);

// The whole browser sign-in, its answer unchanged. A page that names it
// (`attempt`, a name of its own making) may stop it.
Answer begin_browser_signin(const Services& services, std::optional<std::string> attempt);

// Stops the browser sign-in the page started under `attempt`, which then
// answers the stop's error and stores nothing; also when the stop arrives
// before the sign-in has started. Answers whether a sign-in was waiting and
// now ends (false: none under that name, or its key is being stored).
Answer cancel_browser_signin(const Services& services, std::string attempt);

}  // namespace vorn::desktop::commands
