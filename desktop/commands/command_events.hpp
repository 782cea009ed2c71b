#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/runtime/app_handle.hpp"

namespace vorn::desktop::commands {

inline constexpr std::string_view kToolWired = "vorn://tool-wired";
inline constexpr std::string_view kToolUnwired = "vorn://tool-unwired";
inline constexpr std::string_view kDaemonStatusChanged = "vorn://daemon-status-changed";

// A command's event after its daemon call succeeded. A page that cannot be
// told is no reason to withhold the answer, so a failure is dropped.
inline void emit_dropping_failure(runtime::AppHandle& app, std::string_view event, nlohmann::json payload) {
  (void)app.emit(event, std::move(payload));
}

}  // namespace vorn::desktop::commands
