/*
 * Answers what connecting a tool again would change in its files. The handler checks the id, then
 * hands the work to `run_blocking`, where the preview is made under the store mutex and turned
 * into a diff with the API key at hand for redaction.
 */
#include "daemon/api/config_diff.hpp"

#include "connectors/config_diff.hpp"
#include "connectors/connect_preview.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/tool_connect.hpp"

namespace vorn::daemon::api {

std::expected<ipc::ConfigDiff, IpcError> config_diff_blocking(const DaemonState& state, const std::string& id) {
  // Dereferenced unchecked: callers look the id up first, as the handler below does.
  const connectors::Connector& connector = *state.connectors->find(id);
  const connectors::ConnectContext ctx = connect_context(state);
  auto changes = state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store) {
    return connectors::preview_connect(connector, ctx, *store);
  });
  if (!changes) return std::unexpected(core_error_to_ipc_error(changes.error()));
  const std::string key = state.proxy_config->read([](const ProxyConfig& c) { return c.api_key; });
  // An empty key gives a span of length 0, so the empty string is not passed on as a secret.
  return connectors::config_diff(id, *changes, std::span<const std::string>(&key, key.empty() ? 0 : 1));
}

asio::awaitable<Response> api_config_diff(DaemonState state, std::string id) {
  if (state.connectors->find(id) == nullptr) co_return into_response(no_such_tool(id));
  auto work = [state, id] { return config_diff_blocking(state, id); };
  auto outcome = co_await run_blocking(std::move(work));
  // The outer result tells whether the worker ran, the inner one whether the preview succeeded.
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
