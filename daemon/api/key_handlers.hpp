#pragma once

#include <expected>

#include "daemon/api/json_body.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/request_records.hpp"
#include "ipc/status_records.hpp"

namespace vorn::daemon::api {

// `configured` and `key_tail` come from two separate reads of the key.
ipc::KeyStatus key_status(const DaemonState& state);

Response api_get_key(const DaemonState& state);
// Empties the key in memory; nothing is written to disk.
Response api_clear_key(const DaemonState& state);
// Replaces the key in memory after the shape check; nothing is written to
// disk and the key appears in no log line.
Response api_set_key(const DaemonState& state, const std::expected<ipc::SetKeyRequest, BodyRefusal>& body);

}  // namespace vorn::daemon::api
