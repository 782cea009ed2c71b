/*
 * Turns core errors into API errors, and API errors into JSON answers whose HTTP status follows
 * from the error's code.
 */
#include "daemon/api/ipc_error.hpp"

#include "core/excerpt.hpp"

namespace vorn::daemon::api {
namespace {

IpcErrorCode code_for(core::CoreError::Kind kind) {
  using Kind = core::CoreError::Kind;
  switch (kind) {
    // Unreadable JSON and an unparsable config both reach the client as a corrupt manifest.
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
  // The switch has no default, so compilers can warn about an unhandled kind; this return covers
  // values outside the enum.
  return IpcErrorCode::Internal;
}

}  // namespace

Response into_response(const IpcError& error) {
  Response res = write_json_answer(error);
  res.result(ipc_error_status(error.code));
  return res;
}

IpcError core_error_to_ipc_error(const core::CoreError& error) { return {code_for(error.kind()), error.message()}; }

// The id comes from the request, so it passes through `core::excerpt` before being echoed.
IpcError no_such_tool(std::string_view id) { return IpcError::tool_not_found("no such tool: " + core::excerpt(id)); }

}  // namespace vorn::daemon::api
