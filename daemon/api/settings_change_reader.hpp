#pragma once

#include <expected>

#include <nlohmann/json.hpp>

#include "connectors/registry.hpp"
#include "daemon/api/ipc_error.hpp"
#include "ipc/settings_records.hpp"

namespace vorn::daemon::api {

// The body of PATCH /api/settings, checked member by member: a known tier
// id, a finite cap of 0 or more (or null), a tool id the registry holds, a
// known channel. The first member that does not fit is refused with a
// "bad_request" naming it; so is a member that is no setting.
std::expected<ipc::SettingsChange, IpcError> read_settings_change(const nlohmann::json& body,
                                                                  const connectors::Registry& tools);

}  // namespace vorn::daemon::api
