#pragma once

#include "desktop/commands/answer.hpp"
#include "desktop/runtime/app_state.hpp"

namespace vorn::desktop::commands {

// Writes "vorn-support-{UTC}.zip" into the Downloads folder and answers its
// path: the manifest (top-level `api_key` replaced), and the daemon's log
// tail, activity and a fresh diagnostics report where each request succeeds.
// Key-shaped text is redacted in every entry. The file is written atomically
// with mode 0600.
Answer export_support_bundle(const runtime::AppState& state);

}  // namespace vorn::desktop::commands
