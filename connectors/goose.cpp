/*
 * Wires Goose to the proxy through two files: a provider description in
 * custom_providers/vorn.json, and the GOOSE_PROVIDER and GOOSE_MODEL keys in config.yaml that
 * select it. Connecting takes backups, prepares the new settings, then writes both files in one
 * transaction and returns a receipt with a fingerprint of the endpoint and model. Status rebuilds
 * that fingerprint from the provider file on disk and compares it with the receipt. Disconnecting
 * restores both files from the store.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/formats/yaml_lines.hpp"
#include "connectors/utilities.hpp"
#include "core/json_reader.hpp"

namespace vorn::connectors {
namespace goose_connector {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "goose";
// Written both as the provider's name in the JSON file and as GOOSE_PROVIDER in config.yaml; the
// two must agree for the setting to select this provider.
constexpr std::string_view kProvider = "vorn";
constexpr std::string_view kModel = "vorn-auto";

std::optional<fs::path> goose_folder() {
  auto settings = settings_folder();
  if (!settings) return std::nullopt;
  return *settings / "goose";
}

// Derived from the config path rather than from the current settings folder, so disconnect can
// find the provider file from the receipt alone.
fs::path provider_path_beside(const fs::path& config) { return config.parent_path() / "custom_providers" / "vorn.json"; }

std::optional<fs::path> goose_config_path() {
  auto folder = goose_folder();
  if (!folder) return std::nullopt;
  return *folder / "config.yaml";
}

std::optional<fs::path> goose_provider_path() {
  auto config = goose_config_path();
  if (!config) return std::nullopt;
  return provider_path_beside(*config);
}

std::string goose_provider_json(const std::string& base_url) {
  // The explicit json::array keeps "models" a list holding one object; a bare list of string-keyed
  // pairs would be read as an object.
  const nlohmann::json provider = {
      {"api_key_env", "VORN_API_KEY"},
      {"base_url", base_url},
      {"description", "Vorn Router (Pathfinder) \u2014 smart cross-provider routing."},
      {"display_name", "Vorn"},
      {"engine", "openai"},
      {"models", nlohmann::json::array({{{"context_limit", 200000}, {"name", kModel}}})},
      {"name", kProvider},
      {"requires_auth", true},
      {"supports_streaming", true},
  };
  return serialize_json_document(provider);
}

// Connect and status must build exactly the same text. A change to its layout or to the model
// constant makes it differ from what earlier receipts were built from.
std::string goose_fingerprint_text(std::string_view base_url) {
  return "goose.provider." + std::string(kProvider) + ".base_url=" + std::string(base_url) + ";model=" +
         std::string(kModel);
}

// Only computes the new text and writes nothing. The second key is set on the result of the first,
// so both edits end up in one text.
core::Result<std::string> settings_after_connect(const fs::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  auto with_provider = formats::upsert_yaml_top_level_key(*text, "GOOSE_PROVIDER", kProvider);
  if (!with_provider) return core::fail(with_provider.error());
  return formats::upsert_yaml_top_level_key(*with_provider, "GOOSE_MODEL", kModel);
}

class GooseConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Goose"; }

  std::vector<fs::path> config_paths() const override {
    auto config = goose_config_path();
    if (!config) return {};
    return {*config, provider_path_beside(*config)};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto folder = goose_folder();
    if (!folder) return std::optional<ToolDescriptor>{};
    const fs::path config = *folder / "config.yaml";
    // Any one sign is enough: the folder, the config file or a goose executable. A tool that is
    // installed but has never run is therefore found too, with a config path that may not exist
    // yet.
    if (!path_exists(*folder) && !path_exists(config) && !which("goose")) return std::optional<ToolDescriptor>{};
    ToolDescriptor found{id(), "Goose", std::nullopt, config, {}};
    if (const fs::path provider = provider_path_beside(config); path_exists(provider)) {
      found.extra_paths.push_back(provider);
    }
    return std::optional<ToolDescriptor>(std::move(found));
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto config = goose_config_path();
    if (!config) return core::fail(core::CoreError::other("cannot resolve home directory"));
    const fs::path provider = provider_path_beside(*config);
    // Both snapshots land in the tool's one backup folder.
    const fs::path files[] = {*config, provider};
    // Backups come before any write, since disconnect depends on them to bring back the earlier
    // files.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    // Goose takes the whole chat completions URL.
    const std::string base_url = proxy_base_url(ctx, *this) + "/chat/completions";
    // The settings edit can fail, so it is done before the transaction starts; a failure here
    // leaves both files as they were.
    auto settings = settings_after_connect(*config);
    if (!settings) return core::fail(settings.error());

    FileTransaction transaction;
    // The provider goes first, so config.yaml does not name a provider whose file is still to be
    // written. Returning before commit leaves the transaction uncommitted.
    if (auto written = transaction.write(provider, goose_provider_json(base_url)); !written) {
      return core::fail(written.error());
    }
    if (auto written = transaction.write(*config, *settings); !written) return core::fail(written.error());
    transaction.commit();
    // The fingerprint covers the full completions URL, while the receipt's last argument is the
    // proxy base without that suffix. Status must therefore compare the URL as it stands in the
    // file.
    return make_receipt(kId, goose_fingerprint_text(base_url), *config, *backup_dir, proxy_base_url(ctx, *this));
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // If restoring the settings fails, the provider file is left in place, so the settings that
    // may still name it keep working.
    if (auto restored = store.restore(kId, receipt.config_path); !restored) return restored;
    // The provider file the connect wrote beside the settings file, also when
    // the settings folder has moved since.
    return store.restore(kId, provider_path_beside(receipt.config_path));
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    auto provider = goose_provider_path();
    if (!provider || !path_exists(*provider)) return ToolStatus::Disconnected;
    auto text = read_or_empty(*provider);
    if (!text) return core::fail(text.error());
    // Text that does not parse, is not an object or lacks a string base_url counts as
    // Disconnected; only a failed read is reported as an error.
    auto document = core::parse_json(*text, core::DuplicateMembers::LastWins);
    if (!document || !document->is_object()) return ToolStatus::Disconnected;
    const auto base_url = document->find("base_url");
    if (base_url == document->end() || !base_url->is_string()) return ToolStatus::Disconnected;
    return compare_fingerprint(goose_fingerprint_text(base_url->get<std::string>()), *receipt);
  }
};

}  // namespace
}  // namespace goose_connector

std::unique_ptr<Connector> make_goose_connector() { return std::make_unique<goose_connector::GooseConnector>(); }

}  // namespace vorn::connectors
