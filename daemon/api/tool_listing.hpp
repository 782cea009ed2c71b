#pragma once

#include <expected>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "connectors/connector.hpp"
#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

// Blocking. One row per tool that its connector detects, in ascending id
// order, with its receipt and status. The store mutex is held only around
// the manifest load; the first failure of the load, a detect or a status
// fails the whole list.
std::expected<std::vector<ipc::ToolWiring>, IpcError> list_tools(const DaemonState& state);

// The descriptors of the detected tools in ascending id order; a connector
// whose detect fails is logged and left out. Takes no lock.
std::vector<connectors::ToolDescriptor> detect_tools(const connectors::Registry& registry);

// GET /api/tools. Runs on the blocking pool, so no request worker waits on
// the store mutex while a connect or reset holds it.
asio::awaitable<Response> api_list_tools(DaemonState state);

// POST /api/tools/detect.
Response api_detect_tools(const DaemonState& state);

}  // namespace vorn::daemon::api
