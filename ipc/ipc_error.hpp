#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::ipc {

// The error codes of the control API, in their wire order; the status table
// is indexed by it.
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

// The error body of the control API, {"code":..,"message":..}, and the error
// of every desktop call to the daemon.
struct IpcError {
  IpcErrorCode code;
  std::string message;

  static IpcError tool_not_found(std::string message) { return {IpcErrorCode::ToolNotFound, std::move(message)}; }
  static IpcError bad_request(std::string message) { return {IpcErrorCode::BadRequest, std::move(message)}; }
  static IpcError internal(std::string message) { return {IpcErrorCode::Internal, std::move(message)}; }

  bool operator==(const IpcError&) const = default;
};

void write_record(RecordWriter& out, const IpcError& error);

// "drift: ...": the form log fields carry.
std::string ipc_error_display(const IpcError& error);

ReadStatus read_value(const nlohmann::json& value, IpcErrorCode& out);
ReadStatus read_value(const nlohmann::json& value, IpcError& out);

}  // namespace vorn::ipc
