#pragma once

#include "desktop/commands/daemon_answer.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// Unwire or rewire every routed tool (the long client); on success, failures
// in the summary included, every page hears "vorn://daemon-status-changed".
Answer proxy_pause(const runtime::AppState& state, runtime::AppHandle& app);
Answer proxy_resume(const runtime::AppState& state, runtime::AppHandle& app);

// The data plane's state after the change, as a bare JSON string; no event.
Answer start_proxy(const runtime::AppState& state);
Answer stop_proxy(const runtime::AppState& state);

}  // namespace vorn::desktop::commands
