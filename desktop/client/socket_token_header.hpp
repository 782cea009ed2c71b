#pragma once

#include <expected>

#include "core/curl_handles.hpp"
#include "ipc/ipc_error.hpp"

namespace vorn::desktop::client {

// Adds "Authorization: Bearer <token>" with the token read anew from
// ~/.vorn/socket-token. No token (no home, no regular file, not UTF-8,
// blank) adds nothing: the daemon then answers "unauthorized" itself. A
// token holding a control character fails with "internal" and the request
// must not be sent.
std::expected<void, ipc::IpcError> attach_socket_token(core::CurlSlist& headers);

}  // namespace vorn::desktop::client
