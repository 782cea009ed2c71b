#pragma once

#include <optional>
#include <string>

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// None counts as false: all notifications.
Answer list_notifications(const runtime::AppState& state, std::optional<bool> unread_only);
// The entry as the daemon holds it after the acknowledgement.
Answer ack_notification(const runtime::AppState& state, std::string id);
// The number acknowledged, as a bare JSON number.
Answer ack_all_notifications(const runtime::AppState& state);
// True asks for a fresh test; none or false takes the report at hand.
Answer get_diagnostics(const runtime::AppState& state, std::optional<bool> force_refresh);

}  // namespace vorn::desktop::commands
