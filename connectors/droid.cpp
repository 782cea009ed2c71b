#include <algorithm>

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace droid_connector {
namespace {

constexpr const char* kModels = "customModels";
constexpr const char* kModel = "vorn-auto";
constexpr const char* kProvider = "generic-chat-completion-api";
// Droid expands the variable itself; the key is never written.
constexpr const char* kKeyReference = "${VORN_API_KEY}";

std::string fingerprint(std::string_view base_url) {
  return "customModels[vorn-auto].baseUrl=" + std::string(base_url) + ";provider=" + kProvider + ";model=" + kModel;
}

bool is_vorn_model(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto model = element.find("model");
  return model != element.end() && model->is_string() && model->get_ref<const std::string&>() == kModel;
}

nlohmann::json model_entry(const std::string& base_url) {
  return {{"apiKey", kKeyReference}, {"baseUrl", base_url},  {"displayName", "Vorn (Pathfinder)"},
          {"maxOutputTokens", 16384}, {"model", kModel},     {"provider", kProvider}};
}

std::optional<std::filesystem::path> factory_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".factory";
}

class DroidConnector final : public JsonSettingsConnector {
 public:
  DroidConnector()
      : JsonSettingsConnector({.id = "droid",
                               .display_name = "Factory Droid",
                               .program = "droid",
                               .unresolved_message = "cannot resolve home directory",
                               .blank_file_is_disconnected = true}) {}

  // Droid counts as installed as soon as its folder exists, even before it
  // wrote a settings file.
  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto folder = factory_folder();
    if (folder && path_exists(*folder)) {
      return std::optional<ToolDescriptor>(
          ToolDescriptor{id(), traits().display_name, std::nullopt, *folder / "settings.json", {}});
    }
    return JsonSettingsConnector::detect();
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto folder = factory_folder();
    if (!folder) return std::nullopt;
    return *folder / "settings.json";
  }

  // Replaces the first "vorn-auto" entry in its place, or appends one; the
  // user's other models keep their order.
  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& models = json_entry_or_empty_array(document, kModels);
    if (!models.is_array()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "`customModels` must be an array"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    auto ours = std::find_if(models.begin(), models.end(), is_vorn_model);
    if (ours != models.end()) {
      *ours = model_entry(base);
    } else {
      models.push_back(model_entry(base));
    }
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto models = document.find(kModels);
    if (models == document.end() || !models->is_array()) return std::nullopt;
    auto ours = std::find_if(models->begin(), models->end(), is_vorn_model);
    if (ours == models->end()) return std::nullopt;
    auto base = ours->find("baseUrl");
    if (base == ours->end() || !base->is_string()) return std::nullopt;
    return fingerprint(base->get<std::string>());
  }
};

}  // namespace
}  // namespace droid_connector

std::unique_ptr<Connector> make_droid_connector() { return std::make_unique<droid_connector::DroidConnector>(); }

}  // namespace vorn::connectors
