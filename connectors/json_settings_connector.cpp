/*
 * Carries a tool's one JSON settings file through connect, status and disconnect, leaving the
 * path, the edits and the fingerprints to the subclass hooks. connect backs up, reads, edits and
 * writes the file in that order, then puts the fingerprint of the managed values into a receipt.
 * status and wired_in_earlier_form both read the file again through read_wired_document, at the
 * path in the receipt and not the one resolve_path would give now, and compare what they find with
 * that receipt.
 */
#include "connectors/json_settings_connector.hpp"

#include "connectors/connect_steps.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {

std::vector<std::filesystem::path> JsonSettingsConnector::config_paths() const {
  auto path = resolve_path();
  if (!path) return {};
  return {*path};
}

core::Result<std::optional<ToolDescriptor>> JsonSettingsConnector::detect() const {
  auto path = resolve_path();
  if (!path) return std::optional<ToolDescriptor>{};
  // Either sign is enough, the file or the program. With an empty program the file alone decides.
  const bool found = path_exists(*path) || (!traits_.program.empty() && which(traits_.program));
  if (!found) return std::optional<ToolDescriptor>{};
  return std::optional<ToolDescriptor>(ToolDescriptor{traits_.id, traits_.display_name, std::nullopt, *path, {}});
}

core::Result<InstallReceipt> JsonSettingsConnector::connect(const ConnectContext& ctx, ManifestStore& store) const {
  auto path = resolve_path();
  if (!path) return core::fail(core::CoreError::other(traits_.unresolved_message));
  const std::filesystem::path files[] = {*path};
  auto backup_dir = prepare_backups(traits_.id, files, store);
  if (!backup_dir) return core::fail(backup_dir.error());
  auto document = read_json_object(*path, traits_.root_message);
  if (!document) return core::fail(document.error());
  auto managed = set_managed(*document, ctx);
  if (!managed) return core::fail(managed.error());

  // Every failure above returns before this point, so a document that could not be parsed or
  // edited is not written back.
  const std::string bytes = serialize_json_document(*document);
  if (auto written = manifest::write_config_atomic(*path, bytes, traits_.new_file_mode); !written) {
    return core::fail(written.error());
  }
  return make_receipt(traits_.id, managed->fingerprint, *path, *backup_dir, std::move(managed->proxy_base));
}

core::Status JsonSettingsConnector::disconnect(const InstallReceipt& receipt, ManifestStore& store) const {
  return store.restore(traits_.id, receipt.config_path);
}

core::Result<std::optional<nlohmann::json>> JsonSettingsConnector::read_wired_document(
    const InstallReceipt& receipt) const {
  if (!path_exists(receipt.config_path)) return std::optional<nlohmann::json>{};
  auto text = read_or_empty(receipt.config_path);
  if (!text) return core::fail(text.error());
  if (traits_.blank_file_is_disconnected && is_blank(*text)) return std::optional<nlohmann::json>{};
  auto document = parse_tool_json(receipt.config_path, *text);
  if (!document) return core::fail(document.error());
  // A root of another type, such as an array, can hold no managed members, so it counts as unwired
  // and not as an error.
  if (!document->is_object()) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>(std::move(*document));
}

core::Result<ToolStatus> JsonSettingsConnector::status(const InstallReceipt* receipt) const {
  if (receipt == nullptr) return status_from_detect(*this);
  auto document = read_wired_document(*receipt);
  if (!document) return core::fail(document.error());
  // No document and no usable managed value both end as Disconnected. Past the next check the
  // document is known to exist, which makes dereferencing it again valid.
  auto fingerprint = *document ? read_fingerprint(**document) : std::nullopt;
  if (!fingerprint) return ToolStatus::Disconnected;
  return compare_fingerprint(*fingerprint, read_earlier_fingerprint(**document), *receipt);
}

bool JsonSettingsConnector::wired_in_earlier_form(const InstallReceipt& receipt) const {
  auto document = read_wired_document(receipt);
  // The answer is a plain bool, so a read or parse error counts as no, where status passes the
  // error on.
  if (!document || !*document) return false;
  return matches_earlier_form(read_fingerprint(**document), read_earlier_fingerprint(**document), receipt);
}

}  // namespace vorn::connectors
