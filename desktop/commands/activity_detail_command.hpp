#pragma once

#include <string>

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// One routed request with its routing explanation. The id stays one path
// segment, so an id holding "/" gets the daemon's own not-found answer.
Answer get_activity_detail(const runtime::AppState& state, std::string id);

}  // namespace vorn::desktop::commands
