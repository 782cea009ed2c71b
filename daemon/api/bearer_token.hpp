#pragma once

#include <optional>
#include <string_view>

#include "daemon/http/router.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// The token presented by an Authorization value ("Bearer <token>", scheme in
// any letter case, white space around the token ignored); empty when the
// value is absent, holds a byte outside tab and visible ASCII, or names
// another scheme.
std::string_view presented_token(std::optional<std::string_view> authorization);

// Whether the request's first Authorization header carries the IPC token.
bool carries_ipc_token(const RequestHead& request, std::string_view ipc_token);

// Refuses a request without the IPC token with 401 "unauthorized" before
// anything of its route runs (no path parameter, query or body is read).
// Logs nothing.
Middleware require_ipc_token(DaemonState state);

}  // namespace vorn::daemon::api
