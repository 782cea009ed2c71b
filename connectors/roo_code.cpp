/*
 * Connects Roo Code through the settings file it shares with VS Code, where its settings are
 * top-level members with a common name prefix. `detect` looks for that prefix, `set_managed`
 * writes three members, and `disconnect` hands the same three to `restore_own_members`, so other
 * settings in the file are not named in the restore. `status` compares a fingerprint of the
 * current file with the receipt. The extension's storage folder is only reported and read for a
 * version.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"
#include "connectors/vscode_settings.hpp"
#include "core/file_read.hpp"
#include "core/json_reader.hpp"

namespace vorn::connectors {
namespace roo_code_connector {
namespace {

// The trailing dot matters: a name such as "roo-clinex" does not match.
constexpr std::string_view kPrefix = "roo-cline.";
constexpr const char* kProvider = "roo-cline.apiProvider";
constexpr const char* kBaseUrl = "roo-cline.openAiBaseUrl";
constexpr const char* kApiKey = "roo-cline.openAiApiKey";
// Must list every member `set_managed` writes, because `disconnect` restores by this list alone.
constexpr std::string_view kMembers[] = {kProvider, kBaseUrl, kApiKey};
constexpr const char* kProviderKind = "openai-compatible";
// Roo Code calls the daemon, which sends the real key itself.

std::string fingerprint(std::string_view base_url) {
  return "roo-cline.apiProvider=" + std::string(kProviderKind) + ";roo-cline.openAiBaseUrl=" + std::string(base_url);
}

// Gives the path whether or not the folder exists; callers that need it on disk check for
// themselves.
std::optional<std::filesystem::path> roo_extension_dir() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return *folder / "Code/User/globalStorage/rooveterinaryinc.roo-cline";
}

// Blank, unparsable or non-object text counts as holding no Roo Code settings, so `detect` then
// reports the tool as not found instead of failing. One member is enough: {"roo-cline.x": 1} gives
// true, while a nested {"roo-cline": {}} gives false.
bool holds_roo_settings(std::string_view text) {
  if (is_blank(text)) return false;
  auto parsed = core::parse_json(text, core::DuplicateMembers::LastWins);
  if (!parsed || !parsed->is_object()) return false;
  for (const auto& [name, value] : parsed->items()) {
    if (name.starts_with(kPrefix)) return true;
  }
  return false;
}

// The "version" string of the extension's package.json, when there is one.
std::optional<std::string> extension_version(const std::filesystem::path& extension_dir) {
  // 4 MiB, or 4194304 bytes, passed as the limit for reading the file.
  constexpr std::size_t kPackageCap = 4 * 1024 * 1024;
  auto bytes = core::read_file_capped(extension_dir / "package.json", kPackageCap);
  // The version is optional, so each failure here gives no version and leaves detection
  // successful.
  if (!bytes) return std::nullopt;
  auto parsed = core::parse_json(*bytes, core::DuplicateMembers::LastWins);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("version");
  if (version == parsed->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

class RooCodeConnector final : public JsonSettingsConnector {
 public:
  RooCodeConnector()
      : JsonSettingsConnector(
            {.id = "roo-code", .display_name = "Roo Code", .unresolved_message = kVscodeSettingsUnresolved}) {}

  // Both paths or none. The second is a folder, which `preflight_snapshot` copies as a whole tree
  // when it exists.
  std::vector<std::filesystem::path> config_paths() const override {
    auto settings = vscode_settings_path();
    auto extension = roo_extension_dir();
    if (!settings || !extension) return {};
    return {*settings, *extension};
  }

  // Found when the shared settings file already holds Roo Code settings.
  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto settings = vscode_settings_path();
    if (!settings || !path_exists(*settings)) return std::optional<ToolDescriptor>{};
    auto text = read_or_empty(*settings);
    // A file that exists but cannot be read is an error, unlike one without Roo Code settings.
    if (!text) return core::fail(text.error());
    if (!holds_roo_settings(*text)) return std::optional<ToolDescriptor>{};

    ToolDescriptor found{id(), std::string(display_name()), std::nullopt, *settings, {}};
    // The storage folder only adds details; the tool counts as found without it.
    if (auto extension = roo_extension_dir(); extension && path_exists(*extension)) {
      found.extra_paths.push_back(*extension);
      found.version = extension_version(*extension);
    }
    return std::optional<ToolDescriptor>(std::move(found));
  }

  // Unlike Cline, a blank file means the members are gone, not a parse error.
  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    // Goes by the path stored in the receipt, not a newly resolved one, so it checks the file that
    // was connected.
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto text = read_or_empty(receipt->config_path);
    if (!text) return core::fail(text.error());
    if (is_blank(*text)) return ToolStatus::Disconnected;
    // Text that is not blank but does not parse is returned as an error, not as disconnected.
    auto document = parse_tool_json(receipt->config_path, *text);
    if (!document) return core::fail(document.error());
    // A root that is not an object, or one without a base URL string, has nothing to compare and
    // counts as disconnected.
    auto found = document->is_object() ? read_fingerprint(*document) : std::nullopt;
    if (!found) return ToolStatus::Disconnected;
    return compare_fingerprint(*found, *receipt);
  }

  // The file is shared: only Roo Code's members go back. The extension's
  // storage folder is never touched.
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    return restore_own_members(id(), receipt.config_path, kMembers, store);
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override { return vscode_settings_path(); }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    // The dots are part of the member name: this sets one top-level member, not an `apiProvider`
    // inside a `roo-cline` object.
    document[kProvider] = kProviderKind;
    document[kBaseUrl] = base;
    document[kApiKey] = kPlaceholderKey;
    return Managed{base, fingerprint(base)};
  }

  // Takes only the base URL from the document; `fingerprint` fills in the provider part from
  // `kProviderKind`. For an unchanged URL the text equals the one from `set_managed`.
  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto it = document.find(kBaseUrl);
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return fingerprint(it->get<std::string>());
  }
};

}  // namespace
}  // namespace roo_code_connector

std::unique_ptr<Connector> make_roo_code_connector() {
  return std::make_unique<roo_code_connector::RooCodeConnector>();
}

}  // namespace vorn::connectors
