#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "connectors/connector.hpp"
#include "connectors/formats/toml_document.hpp"

namespace vorn::connectors {

// A connector whose tool keeps one TOML settings file: connect edits the
// managed keys in place and keeps every other line as it was; status rebuilds
// the canonical text of the managed values from the file. Subclasses say
// where the file is and what they manage.
class TomlSettingsConnector : public Connector {
 public:
  struct Traits {
    std::string id;
    std::string display_name;
    std::string program;             // found with `which` for detect
    std::string unresolved_message;  // "cannot resolve … path"
  };

  explicit TomlSettingsConnector(Traits traits) : traits_(std::move(traits)) {}

  std::string id() const override { return traits_.id; }
  std::string_view display_name() const override { return traits_.display_name; }
  std::vector<std::filesystem::path> config_paths() const override;
  core::Result<std::optional<ToolDescriptor>> detect() const override;
  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override;
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override;
  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override;

 protected:
  struct Managed {
    std::string proxy_base;   // the base URL written, kept in the receipt
    std::string fingerprint;  // canonical text of the managed values
  };

  virtual std::optional<std::filesystem::path> resolve_path() const = 0;
  // Whether the tool is on this machine, given where its file would be.
  virtual bool tool_present(const std::filesystem::path& file) const;
  // Sets the managed keys in the document.
  virtual core::Result<Managed> set_managed(formats::TomlDocument& document, const ConnectContext& ctx) const = 0;
  // The canonical text of the managed values found in the document, or
  // nothing when they are missing or of the wrong kind.
  virtual core::Result<std::optional<std::string>> read_fingerprint(const formats::TomlDocument& document) const = 0;

  const Traits& traits() const { return traits_; }

 private:
  Traits traits_;
};

}  // namespace vorn::connectors
