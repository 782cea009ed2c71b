#pragma once

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// {"version", "notes", "current"} when the feed offers a newer version; null
// when it offers none or the check failed (logged at WARN). Fails only when
// this build has no usable updater.
Answer check_for_update(const Services& services);

// Whether this build updates itself (it has a release key), so the settings
// say what this copy does.
Answer updates_itself(const Services& services);

// Checks again, downloads, verifies and installs the offered package, then
// restarts into it without answering. Null when nothing newer is offered.
Answer install_update(const Services& services);

}  // namespace vorn::desktop::commands
