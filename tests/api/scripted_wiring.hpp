#pragma once

#include "core/hex.hpp"
#include "tests/api/tool_scripted_connector.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api::testing {

// Leaves the scripted tool's file and receipt as a status check reads them
// back with `status`: Routed and Drifted and Disconnected with a receipt,
// Unconfigured and Orphaned without one.
inline void script_status(ScriptedConnector& tool, manifest::Manifest& manifest, connectors::ToolStatus status) {
  using connectors::ToolStatus;
  tool.installed = status != ipc::ToolStatus::Orphaned;
  if (status == ipc::ToolStatus::Unconfigured || status == ipc::ToolStatus::Orphaned) return;
  const std::string line = status == ipc::ToolStatus::Disconnected ? "user=1\n" : "route=http://127.0.0.1:7878/v1\n";
  testkit::write_file(tool.file(), line);
  manifest::InstallReceipt receipt = receipt_for(tool.id());
  receipt.managed_hash = status == ipc::ToolStatus::Drifted ? "0000" : core::sha256_hex(line);
  manifest.tools[tool.id()] = receipt;
}

}  // namespace vorn::daemon::api::testing
