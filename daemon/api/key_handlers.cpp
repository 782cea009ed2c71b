/*
 * Reads, clears and replaces the proxy's API key held in the shared proxy_config. Each successful
 * request ends in key_status, so the answer describes the key as read back after the change rather
 * than echoing the request.
 */
#include "daemon/api/key_handlers.hpp"

#include "core/api_key.hpp"
#include "core/log.hpp"
#include "core/redactor.hpp"
#include "daemon/api/log_target.hpp"
#include "ipc/api_key_shape.hpp"

namespace vorn::daemon::api {

ipc::KeyStatus key_status(const DaemonState& state) {
  const bool configured = state.proxy_config->read([](const ProxyConfig& config) { return !config.api_key.empty(); });
  return ipc::KeyStatus{configured, state.api_key_tail()};
}

Response api_get_key(const DaemonState& state) { return write_json_answer(key_status(state)); }

Response api_clear_key(const DaemonState& state) {
  state.proxy_config->write([](ProxyConfig& config) { config.api_key.clear(); });
  log::info(kApiLogTarget, "api key cleared via DELETE /api/key");
  return write_json_answer(key_status(state));
}

Response api_set_key(const DaemonState& state, const std::expected<ipc::SetKeyRequest, BodyRefusal>& body) {
  if (!body) return into_response(body_refusal_error(body.error()));
  // A key that fails this check returns here, so the key already held stays in use.
  if (!core::is_valid_api_key_format(body->api_key)) return into_response(ipc::invalid_key_shape_error());
  // Registered before the config write, so no reader of the config can pick up the new key ahead
  // of this call.
  core::remember_own_secret(body->api_key);
  state.proxy_config->write([&](ProxyConfig& config) { config.api_key = body->api_key; });
  log::info(kApiLogTarget, "api key updated via /api/key");
  return write_json_answer(key_status(state));
}

}  // namespace vorn::daemon::api
