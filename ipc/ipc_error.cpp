#include "ipc/ipc_error.hpp"

#include <array>

namespace vorn::ipc {
namespace {

struct CodeNames {
  std::string_view wire;
  std::string_view debug;
  std::uint16_t status;
};

constexpr std::array<CodeNames, 9> kCodes = {{
    {"tool_not_found", "ToolNotFound", 404},
    {"invalid_api_key", "InvalidApiKey", 400},
    {"backup_missing", "BackupMissing", 409},
    {"drift", "Drift", 409},
    {"manifest_corrupt", "ManifestCorrupt", 500},
    {"internal", "Internal", 500},
    {"bad_request", "BadRequest", 400},
    {"unauthorized", "Unauthorized", 401},
    {"busy", "Busy", 503},
}};

const CodeNames& names_of(IpcErrorCode code) { return kCodes.at(static_cast<std::size_t>(code)); }

}  // namespace

std::string_view ipc_error_code_name(IpcErrorCode code) { return names_of(code).wire; }
std::string_view ipc_error_code_debug_name(IpcErrorCode code) { return names_of(code).debug; }
std::uint16_t ipc_error_status(IpcErrorCode code) { return names_of(code).status; }

std::optional<IpcErrorCode> ipc_error_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i].wire == name) return static_cast<IpcErrorCode>(i);
  }
  return std::nullopt;
}

void write_record(RecordWriter& out, const IpcError& error) {
  out.json().begin_object();
  write_member(out, "code", ipc_error_code_name(error.code));
  write_member(out, "message", error.message);
  out.json().end_object();
}

std::string ipc_error_debug_text(const IpcError& error) {
  return "IpcError { code: " + std::string(ipc_error_code_debug_name(error.code)) +
         ", message: " + core::json_quote(error.message) + " }";
}

std::string ipc_error_display(const IpcError& error) {
  return std::string(ipc_error_code_name(error.code)) + ": " + error.message;
}

ReadStatus read_value(const nlohmann::json& value, IpcErrorCode& out) {
  return read_enum(value, out, &ipc_error_code_name, 9);
}

ReadStatus read_value(const nlohmann::json& value, IpcError& out) {
  MemberReader r(value, "IpcError");
  r.value("code", out.code);
  r.string("message", out.message);
  return r.finish();
}

}  // namespace vorn::ipc
