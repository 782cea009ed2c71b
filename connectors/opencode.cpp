/*
 * Adds a `vorn` provider to OpenCode's JSON settings and makes vorn-auto its default model. The
 * class supplies the path, the edit and the fingerprint readers, while the surrounding sequence is
 * inherited from JsonSettingsConnector. set_managed() changes the parsed document in place and
 * returns the fingerprint of the result; read_fingerprint() rebuilds that text from a document, so
 * both go through the same helper. A second, shorter fingerprint without the model can be read as
 * well.
 */
#include <array>

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace opencode_connector {
namespace {

// OpenCode calls the daemon, which sends the real key itself.

struct Tier {
  const char* id;
  const char* name;
};
constexpr std::array<Tier, 4> kTiers = {{
    {"vorn-auto", "Vorn Auto"},
    {"vorn-fast", "Vorn Fast"},
    {"vorn-standard", "Vorn Standard"},
    {"vorn-reasoning", "Vorn Reasoning"},
}};

// OpenCode's plain command chats with this model, as "provider/model".
constexpr const char* kDefaultModel = "vorn/vorn-auto";

// What connects before the default model was set hashed.
std::string earlier_fingerprint(std::string_view base_url) {
  // This text is also the first part of the current fingerprint, so changing it alters both forms.
  return "provider.vorn.options.baseURL=" + std::string(base_url);
}

// For base BASE and the default model this gives
// "provider.vorn.options.baseURL=BASE;model=vorn/vorn-auto".
std::string fingerprint(std::string_view base_url, std::string_view model) {
  return earlier_fingerprint(base_url) + ";model=" + std::string(model);
}

// Keyed by model id, not a list: the first member is "vorn-auto": {"name": "Vorn Auto"}.
nlohmann::json tier_models() {
  nlohmann::json models = nlohmann::json::object();
  for (const auto& tier : kTiers) models[tier.id] = {{"name", tier.name}};
  return models;
}

// The object under `key`, or nothing when the member is missing or not an object.
const nlohmann::json* object_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

class OpenCodeConnector final : public JsonSettingsConnector {
 public:
  OpenCodeConnector()
      : JsonSettingsConnector({.id = "opencode",
                               .display_name = "OpenCode",
                               .program = "opencode",
                               .unresolved_message = "cannot resolve opencode config path",
                               .root_message = "opencode config root must be an object"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    // The override names the folder that directly holds opencode.json; without it the file sits in
    // an opencode folder under the settings folder.
    if (auto folder = env_path("OPENCODE_CONFIG_DIR")) return *folder / "opencode.json";
    auto folder = settings_folder();
    if (!folder) return std::nullopt;
    return *folder / "opencode/opencode.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const auto refuse = [this](const char* message) {
      // Only the document is passed in, so the path for the error is resolved again, with an empty
      // path if that fails.
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()), message));
    };
    auto& provider = json_entry_or_empty_object(document, "provider");
    // A value of the wrong type is refused, not replaced, at each of the three levels, so user
    // data there is not discarded.
    if (!provider.is_object()) return refuse("opencode `provider` must be an object");
    auto& vorn = json_entry_or_empty_object(provider, "vorn");
    if (!vorn.is_object()) return refuse("opencode `provider.vorn` must be an object");
    vorn["name"] = "Vorn Router";
    vorn["npm"] = "@ai-sdk/openai-compatible";
    auto& options = json_entry_or_empty_object(vorn, "options");
    if (!options.is_object()) return refuse("opencode `provider.vorn.options` must be an object");

    const std::string base = proxy_base_url(ctx, *this);
    options["apiKey"] = kPlaceholderKey;
    options["baseURL"] = base;
    // An existing `models` member is kept, so a list the user has tailored survives a reconnect.
    // It is not part of the fingerprint either.
    if (!vorn.contains("models")) vorn["models"] = tier_models();
    document["model"] = kDefaultModel;
    return Managed{base, fingerprint(base, kDefaultModel)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    auto model = document.find("model");
    // A missing or non-text model leaves the text ending in ";model=", so it differs from the
    // written one; only a missing base URL means there is no fingerprint.
    return fingerprint(*base, model != document.end() && model->is_string() ? model->get<std::string>() : "");
  }

  std::optional<std::string> read_earlier_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    return earlier_fingerprint(*base);
  }

  // Each step needs an object at the level above, so a break anywhere in provider, vorn, options
  // ends in no value. Both fingerprint readers rely on this.
  static std::optional<std::string> read_base(const nlohmann::json& document) {
    const auto* provider = object_member(document, "provider");
    const auto* vorn = provider ? object_member(*provider, "vorn") : nullptr;
    const auto* options = vorn ? object_member(*vorn, "options") : nullptr;
    if (options == nullptr) return std::nullopt;
    auto base = options->find("baseURL");
    if (base == options->end() || !base->is_string()) return std::nullopt;
    return base->get<std::string>();
  }
};

}  // namespace
}  // namespace opencode_connector

std::unique_ptr<Connector> make_opencode_connector() {
  return std::make_unique<opencode_connector::OpenCodeConnector>();
}

}  // namespace vorn::connectors
