#include <algorithm>

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace continue_connector {
namespace {

constexpr const char* kModels = "models";
constexpr const char* kTitle = "Vorn";
constexpr const char* kModel = "vorn-auto";
// Continue.dev calls the daemon, which sends the real key itself.

std::string fingerprint(std::string_view api_base) {
  return "title=" + std::string(kTitle) + ";apiBase=" + std::string(api_base) + ";model=" + kModel;
}

bool is_vorn_entry(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto title = element.find("title");
  return title != element.end() && title->is_string() && title->get_ref<const std::string&>() == kTitle;
}

// The first element of `models` that is the connector's entry.
template <class Array>
auto find_vorn_model_entry(Array& models) {
  return std::find_if(models.begin(), models.end(), is_vorn_entry);
}

nlohmann::json model_entry(const std::string& api_base) {
  return {{"title", kTitle}, {"provider", "openai"}, {"model", kModel}, {"apiBase", api_base}, {"apiKey", kPlaceholderKey}};
}

class ContinueConnector final : public JsonSettingsConnector {
 public:
  ContinueConnector()
      : JsonSettingsConnector({.id = "continue",
                               .display_name = "Continue.dev",
                               .unresolved_message = "cannot resolve continue config path",
                               .root_message = "continue config root must be an object"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".continue/config.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& models = json_entry_or_empty_array(document, kModels);
    if (!models.is_array()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "continue `models` must be an array"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    if (auto entry = find_vorn_model_entry(models); entry != models.end()) {
      *entry = model_entry(base);
    } else {
      models.push_back(model_entry(base));
    }
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto models = document.find(kModels);
    if (models == document.end() || !models->is_array()) return std::nullopt;
    auto entry = find_vorn_model_entry(*models);
    if (entry == models->end()) return std::nullopt;
    // An entry without a string apiBase counts as drifted, not as gone.
    auto api_base = entry->find("apiBase");
    return fingerprint(api_base != entry->end() && api_base->is_string() ? api_base->get<std::string>() : "");
  }
};

}  // namespace
}  // namespace continue_connector

std::unique_ptr<Connector> make_continue_connector() {
  return std::make_unique<continue_connector::ContinueConnector>();
}

}  // namespace vorn::connectors
