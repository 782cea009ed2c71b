#pragma once

#include <expected>
#include <functional>

#include <nlohmann/json.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/api/json_body.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "manifest/settings.hpp"

namespace vorn::daemon::api {

// Under the store's mutex, as a connect: loads the manifest, hands its
// settings to `change`, saves the manifest whole (under its lock file, every
// other member as it was) when they differ, and publishes them. Blocks.
std::expected<manifest::Settings, IpcError> store_settings(
    const DaemonState& state, const std::function<manifest::Settings(manifest::Settings)>& change);

// GET /api/settings: the stored settings.
asio::awaitable<Response> api_get_settings(DaemonState state);
// PATCH /api/settings: the body checked whole before anything is read from
// the disk, then stored; answers the settings as saved.
asio::awaitable<Response> api_change_settings(DaemonState state, std::expected<nlohmann::json, BodyRefusal> body);
// DELETE /api/settings: every setting back to its default; the receipts
// stay. Answers the defaults.
asio::awaitable<Response> api_reset_settings(DaemonState state);

}  // namespace vorn::daemon::api
