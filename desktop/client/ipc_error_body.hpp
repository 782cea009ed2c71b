#pragma once

#include <expected>
#include <string_view>

#include "core/error.hpp"
#include "ipc/ipc_error.hpp"

namespace vorn::desktop::client {

// The daemon's error record in the body of a reply outside 2xx: "code" one of
// the nine wire strings, "message" text, other members ignored.
std::expected<ipc::IpcError, core::JsonError> read_ipc_error_body(std::string_view body);

// "internal" with "daemon returned HTTP 404 Not Found", for a reply whose
// body is no error record.
ipc::IpcError error_from_status(long status);

// The error of a reply outside 2xx: its record, else the status.
ipc::IpcError error_from_reply(long status, std::string_view body);

}  // namespace vorn::desktop::client
