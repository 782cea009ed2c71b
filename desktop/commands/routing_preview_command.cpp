/*
 * Passes a routing question to the daemon and its preview or error back.
 */
#include "desktop/commands/routing_preview_command.hpp"

namespace vorn::desktop::commands {

Answer routing_preview(const runtime::AppState& state, const ipc::RoutingPreviewRequest& request) {
  return daemon_answer(state.ipc.routing_preview(request));
}

}  // namespace vorn::desktop::commands
