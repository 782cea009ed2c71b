/*
 * Maps each error code to its wire name and HTTP status through one table, and writes and reads
 * the error body with those names. Reading searches the same table, so both directions agree.
 */
#include "ipc/ipc_error.hpp"

#include <array>

namespace vorn::ipc {
namespace {

// In the order of IpcErrorCode.
struct CodeNames {
  std::string_view wire;
  std::uint16_t status;
};

// The position is the code's number: Drift is 3 and finds {"drift", 409}. A new code needs its row
// at the same place and a larger array size.
constexpr std::array<CodeNames, 9> kCodes = {{
    {"tool_not_found", 404},
    {"invalid_api_key", 400},
    {"backup_missing", 409},
    {"drift", 409},
    {"manifest_corrupt", 500},
    {"internal", 500},
    {"bad_request", 400},
    {"unauthorized", 401},
    {"busy", 503},
}};

// at() throws std::out_of_range for a code with no row.
const CodeNames& names_of(IpcErrorCode code) { return kCodes.at(static_cast<std::size_t>(code)); }

}  // namespace

std::string_view ipc_error_code_name(IpcErrorCode code) { return names_of(code).wire; }
std::uint16_t ipc_error_status(IpcErrorCode code) { return names_of(code).status; }

void write_record(RecordWriter& out, const IpcError& error) {
  out.json().begin_object();
  write_member(out, "code", ipc_error_code_name(error.code));
  write_member(out, "message", error.message);
  out.json().end_object();
}

std::string ipc_error_display(const IpcError& error) {
  return std::string(ipc_error_code_name(error.code)) + ": " + error.message;
}

ReadStatus read_value(const nlohmann::json& value, IpcErrorCode& out) {
  return read_enum(value, out, kCodes, &CodeNames::wire);
}

ReadStatus read_value(const nlohmann::json& value, IpcError& out) {
  MemberReader r(value, "IpcError");
  r.value("code", out.code);
  r.string("message", out.message);
  return r.finish();
}

}  // namespace vorn::ipc
