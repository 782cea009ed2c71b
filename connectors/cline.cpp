/*
 * Points Cline at the daemon through four members of the VS Code settings file. set_managed()
 * fills them in the parsed document and read_fingerprint() later rebuilds the fingerprint from the
 * URL found there. Because the file holds other settings too, disconnect() puts back just these
 * members, not the whole file.
 */
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"
#include "connectors/vscode_settings.hpp"

namespace vorn::connectors {
namespace cline_connector {
namespace {

constexpr const char* kProvider = "cline.apiProvider";
constexpr const char* kBaseUrl = "cline.openAiBaseUrl";
constexpr const char* kApiKey = "cline.openAiApiKey";
constexpr const char* kModelId = "cline.openAiModelId";
// The members disconnect() puts back. One that set_managed() writes but this list lacks would stay
// behind after a disconnect.
constexpr std::string_view kMembers[] = {kProvider, kBaseUrl, kApiKey, kModelId};
// Cline calls the daemon, which sends the real key itself.

std::string fingerprint(std::string_view base_url) {
  // Provider and model are fixed text here, so the result varies with the URL alone.
  return "cline.apiProvider=openai;cline.openAiBaseUrl=" + std::string(base_url) + ";cline.openAiModelId=vorn-auto";
}

class ClineConnector final : public JsonSettingsConnector {
 public:
  ClineConnector()
      : JsonSettingsConnector({.id = "cline", .display_name = "Cline", .unresolved_message = kVscodeSettingsUnresolved}) {}

  // The file is shared: only Cline's members go back.
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    return restore_own_members(id(), receipt.config_path, kMembers, store);
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override { return vscode_settings_path(); }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    // The dots belong to the names: each is a single top-level member, not a path into nested
    // objects.
    document[kProvider] = "openai";
    document[kBaseUrl] = base;
    document[kApiKey] = kPlaceholderKey;
    document[kModelId] = "vorn-auto";
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto it = document.find(kBaseUrl);
    // A URL that is missing or not a string leaves nothing to compare, so no fingerprint is
    // returned.
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return fingerprint(it->get<std::string>());
  }
};

}  // namespace
}  // namespace cline_connector

std::unique_ptr<Connector> make_cline_connector() { return std::make_unique<cline_connector::ClineConnector>(); }

}  // namespace vorn::connectors
