/*
 * Brings wiring left by earlier versions up to date at start. Old shell exports are handled first,
 * then the manifest is loaded once and each receipt is judged by its address or its form. A match
 * is connected again through `connect_one_tool` if its files are still as written. Failures are
 * logged and don't stop the loop.
 */
#include "daemon/api/earlier_wiring.hpp"

#include <string_view>

#include "connectors/earlier_shell_blocks.hpp"
#include "connectors/provisional_receipt.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/tool_connect.hpp"

namespace vorn::daemon::api {
namespace {

// Compares the end of the recorded address, so host and port don't matter: a base ending in "/v1"
// doesn't end with a path such as "/tool/v1" and counts as elsewhere. A connector without an
// address path never matches, nor does a provisional receipt.
bool wired_elsewhere(const connectors::Connector& connector, const manifest::InstallReceipt& receipt) {
  const auto path = connector.address_path();
  return path && !connectors::is_provisional(receipt) && !receipt.proxy_base.ends_with(*path);
}

// Wired in place where a connect now writes more (a default model, an auth
// type, another file), so the tool's plain command routes.
bool wired_in_earlier_form(const connectors::Connector& connector, const manifest::InstallReceipt& receipt) {
  return !connectors::is_provisional(receipt) && connector.wired_in_earlier_form(receipt);
}

// Exports an earlier Aider connector put in shell start-up files go; an
// edited block stays, and Diagnostics names its file.
void remove_earlier_shell_blocks() {
  for (const auto& block : connectors::remove_earlier_shell_blocks()) {
    if (block.removed) {
      log::info(kApiLogTarget, "exports an earlier version added to a shell start-up file removed",
                {{"file", core::display_path(block.file)}});
    } else {
      log::warn(kApiLogTarget, "exports an earlier version added to a shell start-up file left there: edited since",
                {{"file", core::display_path(block.file)}});
    }
  }
}

void update_one(const DaemonState& state, const std::string& id, const connectors::Connector& connector,
                const manifest::InstallReceipt& receipt, std::string_view done) {
  auto status = connector.status(&receipt);
  // A status that can't be read is treated like a changed file: connecting again could overwrite
  // the user's edits.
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
  log::info(kApiLogTarget, done, {{"tool", id}, {"address", rewired->proxy_base}});
}

}  // namespace

void update_earlier_wiring(const DaemonState& state) {
  remove_earlier_shell_blocks();
  // The mutex is held for the load alone. The loop walks the loaded manifest, so connecting a tool
  // doesn't change what is being iterated.
  auto manifest = state.manifest_store->with([](std::unique_ptr<manifest::ManifestStore>& store) { return store->load(); });
  if (!manifest) {
    log::warn(kApiLogTarget, "wiring of earlier versions not checked", {{"error", manifest.error().message()}});
    return;
  }
  for (const auto& [id, receipt] : manifest->tools) {
    const connectors::Connector* connector = state.connectors->find(id);
    // The manifest may name a tool that has no registered connector; its entry is left untouched.
    if (connector == nullptr) continue;
    // The address is checked first, so a tool matching both tests is connected once and logged as
    // moved.
    if (wired_elsewhere(*connector, receipt)) {
      update_one(state, id, *connector, receipt, "tool wired by an earlier version moved to its own address");
    } else if (wired_in_earlier_form(*connector, receipt)) {
      update_one(state, id, *connector, receipt, "tool wired by an earlier version now set up for its plain command");
    }
  }
}

}  // namespace vorn::daemon::api
