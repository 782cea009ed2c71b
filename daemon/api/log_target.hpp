#pragma once

namespace vorn::daemon::api {

// The log target of every control-API event.
inline constexpr char kApiLogTarget[] = "vorn_daemon::api";

}  // namespace vorn::daemon::api
