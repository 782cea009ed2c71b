/*
 * Runs connect, disconnect and status for a tool with one TOML file, while subclasses supply the
 * path, the managed keys and their canonical text. Connect prepares backups, edits the parsed
 * document and then writes its text, and the receipt it returns is what the later calls start
 * from. Given a receipt, those calls use the path stored in it and do not resolve the path again.
 */
#include "connectors/toml_settings_connector.hpp"

#include "connectors/connect_steps.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {

std::vector<std::filesystem::path> TomlSettingsConnector::config_paths() const {
  auto path = resolve_path();
  if (!path) return {};
  return {*path};
}

bool TomlSettingsConnector::tool_present(const std::filesystem::path& file) const {
  return path_exists(file) || which(traits_.program);
}

core::Result<std::optional<ToolDescriptor>> TomlSettingsConnector::detect() const {
  auto path = resolve_path();
  if (!path || !tool_present(*path)) return std::optional<ToolDescriptor>{};
  return std::optional<ToolDescriptor>(ToolDescriptor{traits_.id, traits_.display_name, std::nullopt, *path, {}});
}

core::Result<InstallReceipt> TomlSettingsConnector::connect(const ConnectContext& ctx, ManifestStore& store) const {
  auto path = resolve_path();
  if (!path) return core::fail(core::CoreError::other(traits_.unresolved_message));
  const std::filesystem::path files[] = {*path};
  // Backups come before the file is read or edited, so if they cannot be prepared connect ends
  // without having written the settings.
  auto backup_dir = prepare_backups(traits_.id, files, store);
  if (!backup_dir) return core::fail(backup_dir.error());
  auto document = read_toml_settings(*path);
  if (!document) return core::fail(document.error());
  auto managed = set_managed(*document, ctx);
  if (!managed) return core::fail(managed.error());

  if (auto written = manifest::write_config_atomic(*path, document->text()); !written) {
    return core::fail(written.error());
  }
  return make_receipt(traits_.id, managed->fingerprint, *path, *backup_dir, std::move(managed->proxy_base));
}

core::Status TomlSettingsConnector::disconnect(const InstallReceipt& receipt, ManifestStore& store) const {
  return store.restore(traits_.id, receipt.config_path);
}

core::Result<ToolStatus> TomlSettingsConnector::status(const InstallReceipt* receipt) const {
  if (receipt == nullptr) return status_from_detect(*this);
  if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
  auto document = read_toml_settings(receipt->config_path);
  if (!document) return core::fail(document.error());
  auto fingerprint = read_fingerprint(*document);
  if (!fingerprint) return core::fail(fingerprint.error());
  // The outer result carries a read error, the inner optional says whether the managed values were
  // found. Missing values mean the tool is no longer wired, which is a state and not a failure.
  if (!*fingerprint) return ToolStatus::Disconnected;
  return compare_fingerprint(**fingerprint, *receipt);
}

}  // namespace vorn::connectors
