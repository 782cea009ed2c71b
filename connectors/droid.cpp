/*
 * Points Factory Droid at the daemon by adding a custom model to its settings and making that
 * model the session default. The connector's own entry is recognised by its model id alone, and
 * both the edit and the read-back look for it with the same test. Two fingerprints can be read
 * from a file: the present one covers the base URL and the default model, the earlier one leaves
 * the default model out.
 */
#include <algorithm>

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace droid_connector {
namespace {

constexpr const char* kModels = "customModels";
// This id is also spelled out in kDefaultModel and in the text of earlier_fingerprint, so the
// three must change together.
constexpr const char* kModel = "vorn-auto";
constexpr const char* kProvider = "generic-chat-completion-api";
// Droid expands the variable itself; the key is never written.
constexpr const char* kKeyReference = "${VORN_API_KEY}";

// Droid's plain command takes its model from here; custom models go by
// "custom:" and their model id.
constexpr const char* kDefaults = "sessionDefaultSettings";
constexpr const char* kDefaultModel = "custom:vorn-auto";

// What connects before the default model was set hashed.
std::string earlier_fingerprint(std::string_view base_url) {
  // Provider and model come from the constants, so only the URL varies. The text has to stay byte
  // for byte the same, or fingerprints made from it before would no longer match.
  return "customModels[vorn-auto].baseUrl=" + std::string(base_url) + ";provider=" + kProvider + ";model=" + kModel;
}

std::string fingerprint(std::string_view base_url, std::string_view default_model) {
  // For a URL U and the default set by a connect, the text ends in
  // "baseUrl=U;provider=generic-chat-completion-api;model=vorn-auto;sessionDefaultSettings.model=custom:vorn-auto".
  return earlier_fingerprint(base_url) + ";sessionDefaultSettings.model=" + std::string(default_model);
}

// The default model as the file holds it; "" when missing or not a string.
std::string default_model_of(const nlohmann::json& document) {
  auto defaults = document.find(kDefaults);
  if (defaults == document.end() || !defaults->is_object()) return "";
  auto model = defaults->find("model");
  return model != defaults->end() && model->is_string() ? model->get<std::string>() : "";
}

bool is_vorn_model(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto model = element.find("model");
  // get_ref throws when the type differs, so the string test has to come first.
  return model != element.end() && model->is_string() && model->get_ref<const std::string&>() == kModel;
}

nlohmann::json model_entry(const std::string& base_url) {
  return {{"apiKey", kKeyReference}, {"baseUrl", base_url},  {"displayName", "Vorn (Pathfinder)"},
          {"maxOutputTokens", 16384}, {"model", kModel},     {"provider", kProvider}};
}

// Used by both detect and resolve_path, so the path reported and the path edited stay the same.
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
      // The settings path is reported whether or not the file is there yet.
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
    // `models` stays valid although this may add a key to the same document: nlohmann::json keeps
    // its members in a std::map, whose elements do not move on insertion. Both type checks come
    // before the first model is touched, so a refusal leaves the model list and the default as
    // they were.
    auto& defaults = json_entry_or_empty_object(document, kDefaults);
    if (!defaults.is_object()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "`sessionDefaultSettings` must be an object"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    auto ours = std::find_if(models.begin(), models.end(), is_vorn_model);
    // The whole entry is replaced, so fields the user added to it are lost. A second "vorn-auto"
    // entry further down is left alone; read_base also looks at the first one only.
    if (ours != models.end()) {
      *ours = model_entry(base);
    } else {
      models.push_back(model_entry(base));
    }
    // Other session defaults keep their values.
    defaults["model"] = kDefaultModel;
    return Managed{base, fingerprint(base, kDefaultModel)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    // The default model is taken from the document, so a user who picks another one changes the
    // fingerprint even when the model entry is intact.
    return fingerprint(*base, default_model_of(document));
  }

  std::optional<std::string> read_earlier_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    // Lets a file be compared with a fingerprint that was made without the default model.
    return earlier_fingerprint(*base);
  }

  // The base URL of the connector's model entry.
  static std::optional<std::string> read_base(const nlohmann::json& document) {
    auto models = document.find(kModels);
    if (models == document.end() || !models->is_array()) return std::nullopt;
    auto ours = std::find_if(models->begin(), models->end(), is_vorn_model);
    if (ours == models->end()) return std::nullopt;
    auto base = ours->find("baseUrl");
    // The search does not go on to a later match: if the first entry has no string URL, the result
    // is nothing.
    if (base == ours->end() || !base->is_string()) return std::nullopt;
    return base->get<std::string>();
  }
};

}  // namespace
}  // namespace droid_connector

std::unique_ptr<Connector> make_droid_connector() { return std::make_unique<droid_connector::DroidConnector>(); }

}  // namespace vorn::connectors
