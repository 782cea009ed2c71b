/*
 * Answers the daemon's version, status and request counters, and switches the proxy between
 * running and stopped. The start and stop handlers only store the new value in the shared proxy
 * state, answer with it and log. build_daemon_status later reads that same value, together with
 * the configuration and the pause file.
 */
#include "daemon/api/status_handlers.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/record_writer.hpp"

namespace vorn::daemon::api {
namespace {

// Answers with the value just set instead of reading it back, so a concurrent start or stop cannot
// change what this caller is told.
Response set_proxy_state(const DaemonState& state, ipc::ProxyState next) {
  state.proxy_state->set(next);
  return write_json_answer(next);
}

}  // namespace

bool is_paused() {
  const auto home = core::product_home_dir();
  if (!home) return false;
  std::error_code ec;
  // Does not follow links, so a symlink with a missing target still counts as paused. The error
  // code overload reports failures without throwing, and a missing entry gives false.
  const auto status = std::filesystem::symlink_status(*home / "paused.json", ec);
  return !ec && std::filesystem::exists(status);
}

ipc::DaemonStatus build_daemon_status(const DaemonState& state) {
  ipc::DaemonStatus status;
  status.ipc_version = std::string(ipc::kIpcVersion);
  status.daemon_version = std::string(state.version);
  // The base address is copied inside the callback, while the read lock keeps the configuration
  // from changing under it.
  state.proxy_config->read([&](const ProxyConfig& config) {
    status.api_key_configured = !config.api_key.empty();
    status.upstream_base = config.upstream_base;
    status.listen_port = config.port;
    status.uptime_secs = state.uptime_secs();
    status.proxy_state = state.proxy_state->get();
    status.paused = is_paused();
  });
  return status;
}

Response api_version(const DaemonState& state) {
  return write_json_answer(ipc::VersionInfo{std::string(ipc::kIpcVersion), std::string(state.version)});
}

Response api_status(const DaemonState& state) { return write_json_answer(build_daemon_status(state)); }

Response api_metrics(const DaemonState& state) {
  const RequestCounters& c = *state.counters;
  // The counters are loaded one after another, not as one snapshot, so a request finishing in
  // between may show in some of them only. The values are positional and must follow the field
  // order of DaemonMetrics.
  return write_json_answer(ipc::DaemonMetrics{c.requests_total.load(), c.requests_ok.load(), c.requests_err.load(),
                                              c.bytes_in.load(), c.bytes_out.load(), c.in_flight.load()});
}

Response api_proxy_start(const DaemonState& state) {
  Response answer = set_proxy_state(state, ipc::ProxyState::Running);
  log::info(kApiLogTarget, "proxy start requested via /api/proxy/start");
  return answer;
}

Response api_proxy_stop(const DaemonState& state) {
  Response answer = set_proxy_state(state, ipc::ProxyState::Stopped);
  log::warn(kApiLogTarget, "proxy stop requested via /api/proxy/stop");
  return answer;
}

}  // namespace vorn::daemon::api
