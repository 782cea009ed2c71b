#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "manifest/manifest.hpp"
#include "manifest/manifest_store.hpp"

namespace vorn::connectors {

using manifest::InstallReceipt;
using manifest::ManifestStore;

// What a connect needs of the daemon's configuration, copied for one call.
struct ConnectContext {
  std::string upstream;
  std::string api_key;
  std::uint16_t port = 0;
};

// A tool found on this machine.
struct ToolDescriptor {
  std::string id;
  std::string name;
  std::optional<std::string> version;
  std::filesystem::path config_path;
  std::vector<std::filesystem::path> extra_paths;

  bool operator==(const ToolDescriptor&) const = default;
};

enum class ToolStatus : std::uint8_t {
  Unconfigured = 0,
  Routed = 1,
  Drifted = 2,
  Disconnected = 3,
  Orphaned = 4,
};

// "unconfigured", "routed", "drifted", "disconnected", "orphaned".
std::string_view tool_status_name(ToolStatus status);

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
};

}  // namespace vorn::connectors
