/*
 * Points Mods at the Vorn proxy by keeping one entry, `vorn` under `apis`, in mods.yml, and later
 * tells whether that entry still stands. Connecting prepares backups, parses the file into a YAML
 * tree, sets the entry, writes the whole tree back atomically and returns a receipt that carries a
 * fingerprint. A status check parses the file again, rebuilds the fingerprint text from the values
 * it finds and compares it with the receipt. The connector object holds no state of its own; what
 * must outlast a call goes into the receipt and the manifest store.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/yaml_document.hpp"
#include "connectors/utilities.hpp"
#include "connectors/yaml_settings_file.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace mods_connector {
namespace {

using formats::YamlValue;

// Backups, receipts and restore all pass this id, so the three have to keep using the same one.
constexpr std::string_view kId = "mods";
constexpr std::string_view kApiName = "vorn";
constexpr std::string_view kModel = "vorn-auto";
// Mods calls the daemon, which sends the real key itself.

std::optional<std::filesystem::path> mods_config_path() {
  auto settings = settings_folder();
  if (!settings) return std::nullopt;
  return *settings / "mods" / "mods.yml";
}

// With a base of BASE this gives "vorn|BASE|vorn-auto". connect() and status() both build the text
// here, so a new format would no longer agree with receipts made before it.
std::string mods_fingerprint_text(std::string_view base) {
  return std::string(kApiName) + "|" + std::string(base) + "|" + std::string(kModel);
}

YamlValue mods_api_entry(const std::string& base) {
  YamlValue model = YamlValue::mapping({
      {"aliases", YamlValue::sequence({YamlValue::string(std::string(kApiName))})},
      {"max-input-chars", YamlValue::integer(800000)},
  });
  return YamlValue::mapping({
      {"base-url", YamlValue::string(base)},
      {"api-key", YamlValue::string(std::string(kPlaceholderKey))},
      {"models", YamlValue::mapping({{std::string(kModel), std::move(model)}})},
  });
}

core::Result<YamlValue> read_mods_mapping(const std::filesystem::path& path) {
  auto document = read_yaml_settings(path, "mods config YAML parse failed: ");
  if (!document) return core::fail(document.error());
  // A null root becomes an empty mapping so that connect() has something to add its entry to. Any
  // other root that is not a mapping is refused, because writing the entry would mean discarding
  // it.
  if (document->is_null()) return YamlValue::mapping();
  if (!document->is_mapping()) return core::fail(core::CoreError::other("mods config root is not a YAML mapping"));
  return std::move(*document);
}

// The mapping under `key`, looking through a tag on it; null when the key is
// missing or holds something else.
const YamlValue* mapping_at(const YamlValue& parent, std::string_view key) {
  const YamlValue* value = parent.find(key);
  if (value == nullptr || !value->untagged().is_mapping()) return nullptr;
  return &value->untagged();
}

// The `apis` mapping, under its tag when it has one; a missing key or one
// that holds no mapping gets an empty mapping.
YamlValue& apis_for_edit(YamlValue& root) {
  if (YamlValue* apis = root.find("apis"); apis != nullptr && apis->untagged().is_mapping()) {
    return apis->untagged();
  }
  // The reference must lead into `root` itself: connect() edits through it and then serializes
  // `root`.
  return root.set("apis", YamlValue::mapping());
}

class ModsConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Mods"; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto path = mods_config_path();
    if (!path) return {};
    return {*path};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto path = mods_config_path();
    // Either sign is enough, the file or the program, so the path reported here may name a file
    // that does not exist yet.
    if (!path || (!path_exists(*path) && !which("mods"))) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "Mods", std::nullopt, *path, {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto path = mods_config_path();
    if (!path) return core::fail(core::CoreError::other("cannot resolve mods config path"));
    const std::filesystem::path files[] = {*path};
    // Backups are prepared before anything changes, and the write is the last step that can fail,
    // so a parse or serialize error leaves mods.yml as it was.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto root = read_mods_mapping(*path);
    if (!root) return core::fail(root.error());
    apis_for_edit(*root).set(kApiName, mods_api_entry(base));
    auto text = formats::write_yaml_document(*root);
    if (!text) return core::fail(core::CoreError::other("mods config serialize failed: " + text.error().message()));
    if (auto written = manifest::write_config_atomic(*path, *text); !written) return core::fail(written.error());
    return make_receipt(kId, mods_fingerprint_text(base), *path, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // The path comes from the receipt and is not resolved anew, so the file that was edited is the
    // one restored even if the settings folder has since moved.
    return store.restore(kId, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto root = read_mods_mapping(receipt->config_path);
    if (!root) return core::fail(root.error());
    const YamlValue* apis = mapping_at(*root, "apis");
    const YamlValue* entry = apis == nullptr ? nullptr : mapping_at(*apis, kApiName);
    if (entry == nullptr) return ToolStatus::Disconnected;
    const YamlValue* models = mapping_at(*entry, "models");
    if (models == nullptr || models->find(kModel) == nullptr) return ToolStatus::Disconnected;
    const YamlValue* base = entry->find("base-url");
    const std::string* text = base == nullptr ? nullptr : base->untagged().as_string();
    // A base URL that is missing or not text counts as empty, giving "vorn||vorn-auto"; the entry
    // is then still compared, not reported as disconnected at once.
    return compare_fingerprint(mods_fingerprint_text(text == nullptr ? std::string_view() : *text), *receipt);
  }
};

}  // namespace
}  // namespace mods_connector

std::unique_ptr<Connector> make_mods_connector() { return std::make_unique<mods_connector::ModsConnector>(); }

}  // namespace vorn::connectors
