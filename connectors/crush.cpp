/*
 * Points Crush at the daemon by editing its JSON settings: a `vorn` provider gets the daemon's
 * base URL and a placeholder key. The class supplies the path, the edit and the read-back, and
 * hands its names and messages to JsonSettingsConnector. Edit and read-back build the fingerprint
 * with one function, so the two agree as long as the stored URL is unchanged.
 */
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace crush_connector {
namespace {

// Crush calls the daemon, which sends the real key itself.

std::string fingerprint(std::string_view base_url) { return "providers.vorn.base_url=" + std::string(base_url); }

class CrushConnector final : public JsonSettingsConnector {
 public:
  CrushConnector()
      : JsonSettingsConnector({.id = "crush",
                               .display_name = "Crush",
                               .program = "crush",
                               .unresolved_message = "cannot resolve crush config path",
                               .root_message = "crush config root must be an object"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    // With the variable set, the file sits directly in that folder; otherwise a further `crush`
    // folder lies between. So /a gives /a/crush.json, but a settings folder /b gives
    // /b/crush/crush.json.
    if (auto folder = env_path("CRUSH_GLOBAL_CONFIG")) return *folder / "crush.json";
    auto folder = settings_folder();
    if (!folder) return std::nullopt;
    return *folder / "crush/crush.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const auto refuse = [this](const char* message) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()), message));
    };
    auto& providers = json_entry_or_empty_object(document, "providers");
    if (!providers.is_object()) return refuse("crush `providers` must be an object");
    auto& vorn = json_entry_or_empty_object(providers, "vorn");
    if (!vorn.is_object()) return refuse("crush `providers.vorn` must be an object");

    const std::string base = proxy_base_url(ctx, *this);
    // Both levels are known to be objects by now, so assigning by key cannot hit a wrong type.
    // Other keys the user keeps under `vorn` stay as they are.
    vorn["type"] = "openai";
    vorn["base_url"] = base;
    vorn["api_key"] = kPlaceholderKey;
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto providers = document.find("providers");
    if (providers == document.end() || !providers->is_object()) return std::nullopt;
    auto vorn = providers->find("vorn");
    if (vorn == providers->end() || !vorn->is_object()) return std::nullopt;
    auto base = vorn->find("base_url");
    // Only the URL counts here: a changed type or key leaves the fingerprint the same.
    if (base == vorn->end() || !base->is_string()) return std::nullopt;
    return fingerprint(base->get<std::string>());
  }
};

}  // namespace
}  // namespace crush_connector

std::unique_ptr<Connector> make_crush_connector() { return std::make_unique<crush_connector::CrushConnector>(); }

}  // namespace vorn::connectors
