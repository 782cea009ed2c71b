#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/tool_address.hpp"
#include "ipc/tool_records.hpp"
#include "manifest/manifest.hpp"
#include "manifest/manifest_store.hpp"

namespace vorn::connectors {

using ipc::ToolDescriptor;
using ipc::ToolStatus;
using ipc::tool_status_name;
using manifest::InstallReceipt;
using manifest::ManifestStore;

// What a connect needs of the daemon's configuration, copied for one call.
struct ConnectContext {
  std::string upstream;
  std::string api_key;
  std::uint16_t port = 0;
};

// Wires one tool by editing its own configuration files, tells whether the
// edit is still in place, and undoes it. Implementations hold no state.
class Connector {
 public:
  virtual ~Connector() = default;

  virtual std::string id() const = 0;
  virtual std::string_view display_name() const = 0;
  virtual std::vector<std::filesystem::path> config_paths() const = 0;
  virtual core::Result<std::optional<ToolDescriptor>> detect() const = 0;
  virtual core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const = 0;
  virtual core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const = 0;
  virtual core::Result<ToolStatus> status(const InstallReceipt* receipt) const = 0;

  // Where connect points the tool's model requests: this path of the
  // daemon's address ("http://127.0.0.1:<port>" before it), which names the
  // tool. None for a connector that points its tool at nothing of the
  // daemon's.
  virtual std::optional<std::string> address_path() const { return core::tool_path(id()) + "/v1"; }

  // True when the receipt is what an earlier version's connect made and the
  // tool's files still hold exactly what that connect wrote: the tool counts
  // as routed, and a connect now also writes what the tool's plain command
  // needs (a default model, an auth type, another file). The daemon connects
  // such a tool again at start.
  virtual bool wired_in_earlier_form(const InstallReceipt& /*receipt*/) const { return false; }
};

}  // namespace vorn::connectors
