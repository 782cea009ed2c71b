#include "daemon/api/earlier_wiring.hpp"

#include "connectors/provisional_receipt.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/tool_connect.hpp"

namespace vorn::daemon::api {
namespace {

bool wired_elsewhere(const connectors::Connector& connector, const manifest::InstallReceipt& receipt) {
  const auto path = connector.address_path();
  return path && !connectors::is_provisional(receipt) && !receipt.proxy_base.ends_with(*path);
}

void update_one(const DaemonState& state, const std::string& id, const connectors::Connector& connector,
                const manifest::InstallReceipt& receipt) {
  auto status = connector.status(&receipt);
  if (!status || *status != connectors::ToolStatus::Routed) {
    log::info(kApiLogTarget, "tool wired by an earlier version left as it is: its file changed since", {{"tool", id}});
    return;
  }
  auto rewired = connect_one_tool(state, id);
  if (!rewired) {
    log::warn(kApiLogTarget, "tool wired by an earlier version not moved to its own address",
              {{"tool", id}, {"error", rewired.error().message}});
    return;
  }
  log::info(kApiLogTarget, "tool wired by an earlier version moved to its own address",
            {{"tool", id}, {"address", rewired->proxy_base}});
}

}  // namespace

void update_earlier_wiring(const DaemonState& state) {
  auto manifest = state.manifest_store->with([](std::unique_ptr<manifest::ManifestStore>& store) { return store->load(); });
  if (!manifest) {
    log::warn(kApiLogTarget, "wiring of earlier versions not checked", {{"error", manifest.error().message()}});
    return;
  }
  for (const auto& [id, receipt] : manifest->tools) {
    const connectors::Connector* connector = state.connectors->find(id);
    if (connector != nullptr && wired_elsewhere(*connector, receipt)) update_one(state, id, *connector, receipt);
  }
}

}  // namespace vorn::daemon::api
