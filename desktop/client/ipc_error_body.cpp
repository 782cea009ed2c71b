/*
 * Turns a daemon reply outside 2xx into an IpcError, from the record in its body or else from the
 * HTTP status.
 */
#include "desktop/client/ipc_error_body.hpp"

#include <fmt/format.h>

#include "core/http_reason.hpp"

namespace vorn::desktop::client {

std::expected<ipc::IpcError, core::JsonError> read_ipc_error_body(std::string_view body) {
  return ipc::read_json<ipc::IpcError>(body);
}

ipc::IpcError error_from_status(long status) {
  return ipc::IpcError::internal(fmt::format("daemon returned HTTP {} {}", status, core::http_reason_phrase(status)));
}

ipc::IpcError error_from_reply(long status, std::string_view body) {
  auto record = read_ipc_error_body(body);
  // An empty or non-JSON body fails to parse, so the caller still gets an error naming the status.
  return record ? std::move(*record) : error_from_status(status);
}

}  // namespace vorn::desktop::client
