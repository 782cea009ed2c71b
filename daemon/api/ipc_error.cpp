#include "daemon/api/ipc_error.hpp"

#include <array>


namespace vorn::daemon::api {
namespace {

constexpr std::array<std::uint16_t, 9> kStatusByCode = {404, 400, 409, 409, 500, 500, 400, 401, 503};

IpcErrorCode code_for(core::CoreError::Kind kind) {
  using Kind = core::CoreError::Kind;
  switch (kind) {
    case Kind::Json:
    case Kind::ConfigParse: return IpcErrorCode::ManifestCorrupt;
    case Kind::ToolNotFound: return IpcErrorCode::ToolNotFound;
    case Kind::BackupMissing: return IpcErrorCode::BackupMissing;
    case Kind::Drift: return IpcErrorCode::Drift;
    case Kind::InvalidApiKey: return IpcErrorCode::InvalidApiKey;
    case Kind::Busy: return IpcErrorCode::Busy;
    case Kind::Io:
    case Kind::NotConfigured:
    case Kind::Upstream:
    case Kind::Other: return IpcErrorCode::Internal;
  }
  return IpcErrorCode::Internal;
}

}  // namespace

std::string_view ipc_error_code_name(IpcErrorCode code) {
  switch (code) {
    case IpcErrorCode::ToolNotFound: return "tool_not_found";
    case IpcErrorCode::InvalidApiKey: return "invalid_api_key";
    case IpcErrorCode::BackupMissing: return "backup_missing";
    case IpcErrorCode::Drift: return "drift";
    case IpcErrorCode::ManifestCorrupt: return "manifest_corrupt";
    case IpcErrorCode::Internal: return "internal";
    case IpcErrorCode::BadRequest: return "bad_request";
    case IpcErrorCode::Unauthorized: return "unauthorized";
    case IpcErrorCode::Busy: return "busy";
  }
  return "internal";
}

std::uint16_t ipc_error_status(IpcErrorCode code) { return kStatusByCode.at(static_cast<std::size_t>(code)); }

void write_record(RecordWriter& out, const IpcError& error) {
  out.json().begin_object();
  write_member(out, "code", ipc_error_code_name(error.code));
  write_member(out, "message", error.message);
  out.json().end_object();
}

Response IpcError::into_response() const {
  Response res = write_json_answer(*this);
  res.result(ipc_error_status(code));
  return res;
}

IpcError core_error_to_ipc_error(const core::CoreError& error) { return {code_for(error.kind()), error.message()}; }

IpcError no_such_tool(std::string_view id) { return IpcError::tool_not_found("no such tool: " + std::string(id)); }

}  // namespace vorn::daemon::api
