/*
 * Posts the key as a JSON record to the daemon and folds each outcome into success or one
 * IpcError.
 */
#include "desktop/auth/daemon_key_forwarder.hpp"

#include <fmt/format.h>

#include "core/http_reason.hpp"
#include "desktop/client/ipc_error_body.hpp"
#include "ipc/record_writer.hpp"
#include "ipc/request_records.hpp"

namespace vorn::desktop::auth {

DaemonKeyForwarder::DaemonKeyForwarder(std::string base) : base_(std::move(base)), pool_(std::chrono::seconds(10)) {}

std::expected<void, ipc::IpcError> DaemonKeyForwarder::forward(std::string_view key) {
  const client::HttpRequest request{"POST", base_ + "/api/key", ipc::to_json(ipc::SetKeyRequest{std::string(key)})};
  auto reply = pool_.send(request);
  // No reply came at all, so there is no status to look at.
  if (!reply) return std::unexpected(ipc::IpcError::internal("daemon connect failed: " + reply.error().message));
  if (reply->status >= 200 && reply->status <= 299) return {};
  // The daemon's own error record is passed on unchanged when the body holds one; otherwise the
  // message is made from the status and its reason phrase.
  if (auto record = client::read_ipc_error_body(reply->body)) return std::unexpected(*record);
  return std::unexpected(ipc::IpcError::internal(
      fmt::format("daemon /api/key returned HTTP {} {}", reply->status, core::http_reason_phrase(reply->status))));
}

}  // namespace vorn::desktop::auth
