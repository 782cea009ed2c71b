/*
 * Looks up a tool's display name by id, giving none instead of an error when the id, the registry
 * or the connector is absent.
 */
#include "daemon/api/tool_names.hpp"

namespace vorn::daemon::api {

std::optional<std::string> tool_name(const DaemonState& state, const std::optional<std::string>& tool_id) {
  if (!tool_id || !state.connectors) return std::nullopt;
  const connectors::Connector* connector = state.connectors->find(*tool_id);
  if (connector == nullptr) return std::nullopt;
  return std::string(connector->display_name());
}

}  // namespace vorn::daemon::api
