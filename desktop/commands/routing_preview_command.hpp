#pragma once

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"
#include "ipc/routing_preview_records.hpp"

namespace vorn::desktop::commands {

// The question goes to the daemon as asked (an empty prompt too); the
// preview, a fallback one included, comes back unchanged.
Answer routing_preview(const runtime::AppState& state, const ipc::RoutingPreviewRequest& request);

}  // namespace vorn::desktop::commands
