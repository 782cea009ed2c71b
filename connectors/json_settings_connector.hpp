#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "connectors/connector.hpp"

namespace vorn::connectors {

// A connector whose tool keeps one strict-JSON settings file: connect sets
// the managed members and rewrites the file whole; status hashes the managed
// values read back. Subclasses say where the file is and what they manage.
class JsonSettingsConnector : public Connector {
 public:
  struct Traits {
    std::string id;
    std::string display_name;
    std::string program;             // found with `which` for detect; empty: file only
    std::string unresolved_message;  // "cannot resolve … path"
    std::string root_message = "settings.json root must be an object";
    mode_t new_file_mode = 0644;
    // Status: a file of only white space counts as unwired (3) rather than
    // as a parse error.
    bool blank_file_is_disconnected = false;
  };

  explicit JsonSettingsConnector(Traits traits) : traits_(std::move(traits)) {}

  std::string id() const override { return traits_.id; }
  std::string_view display_name() const override { return traits_.display_name; }
  std::vector<std::filesystem::path> config_paths() const override;
  core::Result<std::optional<ToolDescriptor>> detect() const override;
  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override;
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override;
  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override;
  bool wired_in_earlier_form(const InstallReceipt& receipt) const override;

 protected:
  struct Managed {
    std::string proxy_base;   // the base URL written, kept in the receipt
    std::string fingerprint;  // canonical text of the managed values
  };

  virtual std::optional<std::filesystem::path> resolve_path() const = 0;
  // Sets the managed members in the document.
  virtual core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const = 0;
  // The canonical text of the managed values found in the document, or
  // nothing when one is missing or of the wrong type.
  virtual std::optional<std::string> read_fingerprint(const nlohmann::json& document) const = 0;
  // The canonical text an earlier version's connect hashed, read from the
  // document; nothing for a connector whose managed values never changed.
  virtual std::optional<std::string> read_earlier_fingerprint(const nlohmann::json& /*document*/) const {
    return std::nullopt;
  }

  const Traits& traits() const { return traits_; }

 private:
  // The file at the receipt's path as an object; nothing when it is gone or
  // blank (where that counts as unwired).
  core::Result<std::optional<nlohmann::json>> read_wired_document(const InstallReceipt& receipt) const;

  Traits traits_;
};

}  // namespace vorn::connectors
