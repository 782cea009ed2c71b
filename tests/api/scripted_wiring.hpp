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
  tool.installed = status != ToolStatus::Orphaned;
  if (status == ToolStatus::Unconfigured || status == ToolStatus::Orphaned) return;
  const std::string line = status == ToolStatus::Disconnected ? "user=1\n" : "route=http://127.0.0.1:7878/v1\n";
  testkit::write_file(tool.file(), line);
  manifest::InstallReceipt receipt = receipt_for(tool.id());
  receipt.managed_hash = status == ToolStatus::Drifted ? "0000" : core::sha256_hex(line);
  manifest.tools[tool.id()] = receipt;
}

}  // namespace vorn::daemon::api::testing
