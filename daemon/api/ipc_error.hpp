#pragma once

#include <string_view>

#include "core/error.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/http/http_types.hpp"
#include "ipc/ipc_error.hpp"

namespace vorn::daemon::api {

using ipc::IpcError;
using ipc::IpcErrorCode;
using ipc::ipc_error_code_name;
using ipc::ipc_error_status;

// The answer: compact JSON body, content type "application/json", and the
// status of the error's code.
Response into_response(const IpcError& error);

IpcError core_error_to_ipc_error(const core::CoreError& error);

// Fixed texts shared by several routes.
inline constexpr std::string_view kUnauthorizedMessage =
    "missing or invalid IPC bearer token; read ~/.vorn/socket-token";
inline constexpr std::string_view kInvalidBodyPrefix = "invalid request body: ";
inline constexpr std::string_view kWorkerFailedPrefix = "worker task failed: ";

// "no such tool: <id>" (404), for an id from the path that no connector has.
IpcError no_such_tool(std::string_view id);

}  // namespace vorn::daemon::api
