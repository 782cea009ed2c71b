/*
 * Points Cursor at the daemon through two entries in its user settings file. The class supplies
 * the path, the edit and the read-back for JsonSettingsConnector, and the fingerprint depends on
 * the base URL alone, so a changed key entry does not alter it.
 */
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"
#include "core/paths.hpp"

namespace vorn::connectors {
namespace cursor_connector {
namespace {

// The dot is part of the key: both entries sit at the top level of the settings, not in an
// `openai` object.
constexpr const char* kBaseUrl = "openai.baseUrl";
constexpr const char* kApiKey = "openai.apiKey";
// Cursor calls the daemon, which sends the real key itself.

std::string fingerprint(std::string_view base_url) { return "openai.baseUrl=" + std::string(base_url); }

class CursorConnector final : public JsonSettingsConnector {
 public:
  CursorConnector()
      : JsonSettingsConnector({.id = "cursor",
                               .display_name = "Cursor",
                               .program = "cursor",
                               .unresolved_message = "cannot resolve cursor settings path"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto folder = settings_folder();
    if (!folder) return std::nullopt;
    return *folder / "Cursor/User/settings.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    // The root must be an object or null, since nlohmann's operator[] with a key throws on other
    // types.
    document[kBaseUrl] = base;
    document[kApiKey] = kPlaceholderKey;
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    // On a root that is not an object, find returns end(), so this gives nothing instead of
    // throwing.
    auto it = document.find(kBaseUrl);
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return fingerprint(it->get<std::string>());
  }
};

}  // namespace
}  // namespace cursor_connector

std::unique_ptr<Connector> make_cursor_connector() { return std::make_unique<cursor_connector::CursorConnector>(); }

}  // namespace vorn::connectors
