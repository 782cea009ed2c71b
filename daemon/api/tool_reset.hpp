#pragma once

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

// Blocking. Under the store mutex for the whole run: every receipt's
// connector puts its tool back, in ascending id order; the receipts of the
// tools put back are removed from a freshly loaded manifest, which is saved
// even when there was nothing to remove. A tool that cannot be put back, or
// has no connector, keeps its receipt and is listed in `failed`. Logs
// nothing.
std::expected<ipc::ResetSummary, IpcError> disconnect_by_receipt(const DaemonState& state);

// POST /api/tools/reset.
asio::awaitable<Response> api_reset_tools(DaemonState state);

}  // namespace vorn::daemon::api
