#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/api/json_body.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/request_records.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

inline constexpr std::size_t kBatchLimit = 32;

// The request's checks, first failure wins: an empty list, more than 32 ids,
// then each id in order, an unregistered id before a repeated one. Keeps the
// request order.
std::expected<std::vector<std::string>, IpcError> validate_batch(const connectors::Registry& registry,
                                                                  std::vector<std::string> tool_ids);

// Blocking; `tool_ids` must have passed `validate_batch`. Copies the tools'
// files into a preflight folder, marks the batch as in progress there, and
// wires the tools one by one, each under the store mutex. When one fails,
// the tools wired so far are undone, last first: a tool that was wired
// before the batch gets its files (bytes and mode) and its receipt back as
// they were; any other is unwired, and its receipt is taken out of the
// manifest only when that worked. Either outcome clears the marker and keeps
// the folder. Only a failed preflight copy is an error.
std::expected<ipc::ConnectBatchResult, IpcError> connect_batch_blocking(const DaemonState& state,
                                                                        const std::vector<std::string>& tool_ids);

// POST /api/tools/connect-batch.
asio::awaitable<Response> api_connect_batch(DaemonState state,
                                            std::expected<ipc::ConnectBatchRequest, BodyRefusal> body);

}  // namespace vorn::daemon::api
