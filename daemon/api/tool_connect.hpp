#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "connectors/connector.hpp"
#include "connectors/file_transaction.hpp"
#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "manifest/manifest.hpp"

namespace vorn::daemon::api {

// The three values a connect needs, copied under the proxy configuration's
// read lock, which is released before anything else is locked.
connectors::ConnectContext connect_context(const DaemonState& state);

// Blocking. Under the store mutex: the tool's connector rewrites its files,
// then the receipt is filed in manifest.json. Any failure puts the tool's
// files back as they were (content or absence), so no file stays wired
// without a receipt. Logs only a failure to undo.
std::expected<manifest::InstallReceipt, IpcError> connect_one_tool(const DaemonState& state, const std::string& id);

// After a failed connect: puts the remembered files back, then takes out the
// provisional receipt of a first connect. The receipt stays when a file could
// not be put back, as it still leads to the user's original.
void undo_connect(connectors::FileTransaction& files, const std::string& id, manifest::ManifestStore& store);

// The files the tool's wiring changed: those the receipt filed for it in
// `manifest` names (an earlier connect of the same wiring), then those the
// connect that `files` watched changed.
std::vector<std::filesystem::path> wiring_changed_files(const connectors::FileTransaction& files,
                                                        const manifest::Manifest& manifest, const std::string& id);

// POST /api/tools/:id/connect.
asio::awaitable<Response> api_connect_tool(DaemonState state, std::string id);

}  // namespace vorn::daemon::api
