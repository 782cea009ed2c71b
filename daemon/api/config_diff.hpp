#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/config_diff_records.hpp"

namespace vorn::daemon::api {

// Blocking. Under the store mutex, what connecting the tool again would
// change in its files now ("Apply Vorn's version" of the drift dialog),
// without writing anything; secrets redacted (the user's key by value). Fails as that connect
// would. The connector for `id` must exist.
std::expected<ipc::ConfigDiff, IpcError> config_diff_blocking(const DaemonState& state, const std::string& id);

// GET /api/tools/:id/config-diff.
asio::awaitable<Response> api_config_diff(DaemonState state, std::string id);

}  // namespace vorn::daemon::api
