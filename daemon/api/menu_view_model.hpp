#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/menu_records.hpp"

namespace vorn::daemon::api {

// One row per tool that detection finds, in byte order of the ids, with its
// receipt and status. Failures are absorbed: an unreadable manifest gives no
// receipts, a failed detection no row, a failed status "unconfigured".
std::vector<ipc::ToolWiring> menu_tool_rows(const DaemonState& state);

// Everything the tray draws, assembled afresh; today is the local day.
ipc::MenuViewModel build_menu_view_model(const DaemonState& state);

// GET /api/menu: always 200 (short of a failure of the work itself).
asio::awaitable<Response> api_menu(DaemonState state);

}  // namespace vorn::daemon::api
