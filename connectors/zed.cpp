/*
 * Points Zed at the proxy by editing one value, language_models.openai.api_url, in its settings
 * file, and undoes that from a backup. Connecting backs the file up, edits its text and returns a
 * receipt with a fingerprint of the address written. Status later rebuilds the fingerprint from
 * the file and compares it with the receipt. Disconnecting restores the backup for the path in the
 * receipt.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/zed_settings_edit.hpp"
#include "connectors/formats/zed_settings_scanner.hpp"
#include "connectors/utilities.hpp"
#include "core/json_reader.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace zed_connector {
namespace {

// Backups, restore and receipts are all keyed by this id, so connect and disconnect must use the
// same one.
constexpr std::string_view kId = "zed";

// Connect stores this text and status rebuilds it from the file, so both must go through here. For
// the address "abc" it is "language_models.openai.api_url=abc".
std::string fingerprint(std::string_view base_url) {
  return "language_models.openai.api_url=" + std::string(base_url);
}

// Zed's settings path; shared with the MCP clients' Zed entry.
std::optional<std::filesystem::path> zed_settings_path() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return *folder / "zed" / "settings.json";
}

class ZedConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Zed"; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto path = zed_settings_path();
    if (!path) return {};
    return {*path};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto path = zed_settings_path();
    // A settings file that isn't there is a successful answer of no tool, not an error.
    if (!path || !path_exists(*path)) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "Zed", std::nullopt, *path, {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto path = zed_settings_path();
    if (!path) return core::fail(core::CoreError::other("cannot resolve zed settings path"));
    const std::filesystem::path files[] = {*path};
    // The backup comes before the file is read or written, so a failure there leaves the settings
    // untouched.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());
    auto text = read_or_empty(*path);
    if (!text) return core::fail(text.error());
    const std::string base = proxy_base_url(ctx, *this);
    auto updated = formats::zed_settings_with_api_url(*text, base, *path);
    if (!updated) return core::fail(updated.error());
    if (auto written = manifest::write_config_atomic(*path, *updated); !written) return core::fail(written.error());
    return make_receipt(kId, fingerprint(base), *path, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    return store.restore(kId, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    // Without a receipt there is no fingerprint to compare, so detection alone decides.
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto text = read_or_empty(receipt->config_path);
    if (!text) return core::fail(text.error());
    // The settings are JSONC, so they are converted before the strict JSON parser sees them.
    const std::string converted = formats::jsonc_to_json(*text);
    if (is_blank(converted)) return ToolStatus::Disconnected;
    auto document = parse_tool_json(receipt->config_path, converted);
    if (!document) return core::fail(document.error());
    const nlohmann::json* node = &*document;
    // Steps down one member at a time. A missing member or a parent that isn't an object means the
    // address isn't set, which is Disconnected rather than an error.
    for (const char* member : {"language_models", "openai", "api_url"}) {
      if (!node->is_object()) return ToolStatus::Disconnected;
      auto it = node->find(member);
      if (it == node->end()) return ToolStatus::Disconnected;
      node = &*it;
    }
    if (!node->is_string()) return ToolStatus::Disconnected;
    return compare_fingerprint(fingerprint(node->get<std::string>()), *receipt);
  }
};

}  // namespace
}  // namespace zed_connector

std::unique_ptr<Connector> make_zed_connector() { return std::make_unique<zed_connector::ZedConnector>(); }

}  // namespace vorn::connectors
