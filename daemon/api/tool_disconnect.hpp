#pragma once

#include <expected>
#include <memory>
#include <string>

#include "daemon/api/ipc_error.hpp"
#include "daemon/state/daemon_state.hpp"
#include "daemon/state/guarded.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

using StoreHandle = Guarded<std::unique_ptr<manifest::ManifestStore>>;

// Under the store mutex: load the manifest, let the tool's connector undo its
// wiring when a receipt exists, drop the receipt and save. The answer says
// whether a receipt existed and was undone, and which files that put back.
// Nothing is saved after a failed load or disconnect. The connector for `id`
// must exist.
std::expected<ipc::DisconnectResult, IpcError> disconnect_tool_blocking(const std::string& id,
                                                                       const connectors::Registry& registry,
                                                                       StoreHandle& store);

// POST /api/tools/:id/disconnect.
asio::awaitable<Response> api_disconnect_tool(DaemonState state, std::string id);

}  // namespace vorn::daemon::api
