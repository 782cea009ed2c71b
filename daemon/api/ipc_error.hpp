#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/http_types.hpp"

namespace vorn::daemon::api {

// The error codes of the control API. The order is shared with the desktop's
// mirror of the codes; the status table is indexed by it.
enum class IpcErrorCode : std::uint8_t {
  ToolNotFound = 0,
  InvalidApiKey = 1,
  BackupMissing = 2,
  Drift = 3,
  ManifestCorrupt = 4,
  Internal = 5,
  BadRequest = 6,
  Unauthorized = 7,
  Busy = 8,
};

// "tool_not_found", "invalid_api_key", ... as written on the wire.
std::string_view ipc_error_code_name(IpcErrorCode code);
std::uint16_t ipc_error_status(IpcErrorCode code);

// The one error body of every control-API handler: {"code":..,"message":..}
// with the status of its code.
struct IpcError {
  IpcErrorCode code;
  std::string message;

  static IpcError tool_not_found(std::string message) { return {IpcErrorCode::ToolNotFound, std::move(message)}; }
  static IpcError bad_request(std::string message) { return {IpcErrorCode::BadRequest, std::move(message)}; }
  static IpcError internal(std::string message) { return {IpcErrorCode::Internal, std::move(message)}; }

  // The answer: compact JSON body, content type "application/json".
  Response into_response() const;

  bool operator==(const IpcError&) const = default;
};

void write_record(RecordWriter& out, const IpcError& error);

IpcError core_error_to_ipc_error(const core::CoreError& error);

// Fixed texts shared by several routes.
inline constexpr std::string_view kUnauthorizedMessage =
    "missing or invalid IPC bearer token; read ~/.vorn/socket-token";
inline constexpr std::string_view kInvalidBodyPrefix = "invalid request body: ";
inline constexpr std::string_view kWorkerFailedPrefix = "worker task failed: ";

// "no such tool: <id>" (404), for an id from the path that no connector has.
IpcError no_such_tool(std::string_view id);

}  // namespace vorn::daemon::api
