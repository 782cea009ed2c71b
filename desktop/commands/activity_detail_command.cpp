/*
 * Passes the id to the daemon and turns its reply into an Answer.
 */
#include "desktop/commands/activity_detail_command.hpp"

namespace vorn::desktop::commands {

Answer get_activity_detail(const runtime::AppState& state, std::string id) {
  return daemon_answer(state.ipc.activity_detail(id));
}

}  // namespace vorn::desktop::commands
