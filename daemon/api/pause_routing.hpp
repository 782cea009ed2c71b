#pragma once

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

// Pause and resume each run whole under one process-wide mutex, taken before
// the store mutex, so two of them never interleave their reads and writes of
// paused.json.

// Blocking. Records every wired tool (and those already listed) in
// paused.json, then unwires them all as a reset does. The file is written
// before any tool is unwired, so a failed unwiring still leaves routing
// paused.
std::expected<ipc::ResetSummary, IpcError> pause_routing_blocking(const DaemonState& state);

// Blocking. Wires every tool listed in paused.json again; deletes the file
// when all succeeded, else keeps only the failed ids in it. An unparseable
// file is deleted and counts as not paused.
std::expected<ipc::ResumeSummary, IpcError> resume_routing_blocking(const DaemonState& state);

// POST /api/proxy/pause and POST /api/proxy/resume.
asio::awaitable<Response> api_proxy_pause(DaemonState state);
asio::awaitable<Response> api_proxy_resume(DaemonState state);

}  // namespace vorn::daemon::api
