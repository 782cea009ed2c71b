/*
 * Connects Qwen Code by editing its JSON settings: four provider entries, a placeholder key, the
 * auth type and the default model. `set_managed` writes these and returns a fingerprint;
 * `read_fingerprint` rebuilds the same text from a document, so the two agree as long as the
 * values it reads are unchanged. Entries are recognised as the connector's by their `envKey`,
 * which lets a new connect replace its own and leave the user's providers in place.
 */
#include <algorithm>
#include <array>
#include <initializer_list>

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace qwen_connector {
namespace {

constexpr const char* kProviders = "modelProviders";
// The provider list's key; `kAuthType` has the same text but is a value written under
// `security.auth`.
constexpr const char* kOpenAi = "openai";
constexpr const char* kEnv = "env";
// Has two uses that must agree: the member set under `env`, and the `envKey` of each entry, which
// is also the mark of ownership.
constexpr const char* kEnvKey = "VORN_API_KEY";
// Qwen Code calls the daemon, which sends the real key itself.
// Its plain command takes the auth type and the model from here: without
// them it asks for a sign-in instead of using the providers listed.
constexpr const char* kAuthType = "openai";
// Has to be the `id` of one of `kTiers`, since those are the entries `set_managed` adds.
constexpr const char* kModel = "vorn-auto";

struct Tier {
  const char* id;
  const char* name;
  const char* description;
};
// Entries are appended in this order, so "vorn-auto" is the one `read_base` finds first after a
// connect.
constexpr std::array<Tier, 4> kTiers = {{
    {"vorn-auto", "Vorn Auto", "Vorn Router (auto-routing)"},
    {"vorn-fast", "Vorn Fast", "Vorn Router (fast tier)"},
    {"vorn-standard", "Vorn Standard", "Vorn Router (standard tier)"},
    {"vorn-reasoning", "Vorn Reasoning", "Vorn Router (reasoning tier)"},
}};

// What connects before the auth type and the model were set hashed.
std::string earlier_fingerprint(std::string_view base_url) {
  return "modelProviders.openai[vorn].baseUrl=" + std::string(base_url);
}

// For base URL B a fresh connect gives
// "modelProviders.openai[vorn].baseUrl=B;security.auth.selectedType=openai;model.name=vorn-auto".
// Changing this text changes the fingerprint of settings that are already connected.
std::string fingerprint(std::string_view base_url, std::string_view auth_type, std::string_view model) {
  return earlier_fingerprint(base_url) + ";security.auth.selectedType=" + std::string(auth_type) +
         ";model.name=" + std::string(model);
}

// The string at `object.key`, or "" when it is missing or not a string.
std::string string_at(const nlohmann::json& document, std::initializer_list<const char*> keys) {
  // Walks by pointer, so no part of the document is copied on the way down.
  const nlohmann::json* at = &document;
  for (const char* key : keys) {
    if (!at->is_object()) return "";
    auto found = at->find(key);
    if (found == at->end()) return "";
    at = &*found;
  }
  return at->is_string() ? at->get<std::string>() : "";
}

// A provider entry is the connector's when it names VORN_API_KEY as its key.
bool is_vorn_provider(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto env_key = element.find("envKey");
  return env_key != element.end() && env_key->is_string() && env_key->get_ref<const std::string&>() == kEnvKey;
}

// The first element of the array that belongs to the connector.
nlohmann::json::const_iterator find_vorn_provider_entry(const nlohmann::json& providers) {
  return std::find_if(providers.begin(), providers.end(), is_vorn_provider);
}

nlohmann::json qwen_tier_entries(const std::string& base_url) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& tier : kTiers) {
    // Each inner pair starts with a string, so nlohmann builds an object from the list, not an
    // array of arrays.
    entries.push_back({{"id", tier.id},
                       {"name", tier.name},
                       {"description", tier.description},
                       {"baseUrl", base_url},
                       {"envKey", kEnvKey}});
  }
  return entries;
}

// Rebuilds the array without the connector's entries; the others keep their order, and elements
// that are not objects are kept too.
void remove_vorn_provider_entries(nlohmann::json& providers) {
  nlohmann::json kept = nlohmann::json::array();
  for (auto& element : providers) {
    if (!is_vorn_provider(element)) kept.push_back(std::move(element));
  }
  providers = std::move(kept);
}

class QwenConnector final : public JsonSettingsConnector {
 public:
  QwenConnector()
      : JsonSettingsConnector({.id = "qwen",
                               .display_name = "Qwen Code",
                               .program = "qwen",
                               .unresolved_message = "cannot resolve qwen settings path",
                               .root_message = "qwen settings root must be an object"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".qwen/settings.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    // The path is resolved again only for the error text; an empty path stands in when there is
    // none.
    const auto refuse = [this](const char* message) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()), message));
    };
    // Checked in this order, so a wrong `modelProviders` is reported before `env` is looked at.
    auto& providers = json_entry_or_empty_object(document, kProviders);
    if (!providers.is_object()) return refuse("qwen `modelProviders` must be an object");
    auto& openai = json_entry_or_empty_array(providers, kOpenAi);
    if (!openai.is_array()) return refuse("qwen `modelProviders.openai` must be an array");
    auto& env = json_entry_or_empty_object(document, kEnv);
    if (!env.is_object()) return refuse("qwen `env` must be an object");
    auto& security = json_entry_or_empty_object(document, "security");
    if (!security.is_object()) return refuse("qwen `security` must be an object");
    auto& auth = json_entry_or_empty_object(security, "auth");
    if (!auth.is_object()) return refuse("qwen `security.auth` must be an object");
    auto& model = json_entry_or_empty_object(document, "model");
    if (!model.is_object()) return refuse("qwen `model` must be an object");

    const std::string base = proxy_base_url(ctx, *this);
    // Removing before appending keeps repeated connects from piling up entries: one user entry
    // plus four old ones becomes one, then five again.
    remove_vorn_provider_entries(openai);
    for (auto& entry : qwen_tier_entries(base)) openai.push_back(std::move(entry));
    env[kEnvKey] = kPlaceholderKey;
    auth["selectedType"] = kAuthType;
    model["name"] = kModel;
    // Built from the values just written, so it equals what `read_fingerprint` gives for this
    // document.
    return Managed{base, fingerprint(base, kAuthType, kModel)};
  }

  // Without an entry of the connector there is no fingerprint. A missing auth type or model still
  // gives one, with an empty part in its place, so it differs from the one `set_managed` returned.
  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    return fingerprint(*base, string_at(document, {"security", "auth", "selectedType"}),
                       string_at(document, {"model", "name"}));
  }

  // Covers only the base URL, so it can match a hash made in the earlier form, whatever the auth
  // type and model are now.
  std::optional<std::string> read_earlier_fingerprint(const nlohmann::json& document) const override {
    auto base = read_base(document);
    if (!base) return std::nullopt;
    return earlier_fingerprint(*base);
  }

  // The base URL of the connector's first provider entry.
  static std::optional<std::string> read_base(const nlohmann::json& document) {
    // `find` on a JSON value that is not an object returns `end()`, so any root kind can be
    // passed.
    auto providers = document.find(kProviders);
    if (providers == document.end() || !providers->is_object()) return std::nullopt;
    auto openai = providers->find(kOpenAi);
    if (openai == providers->end() || !openai->is_array()) return std::nullopt;
    // `set_managed` gives all four entries the same URL, so the first can stand for them.
    auto entry = find_vorn_provider_entry(*openai);
    if (entry == openai->end()) return std::nullopt;
    auto base = entry->find("baseUrl");
    if (base == entry->end() || !base->is_string()) return std::nullopt;
    return base->get<std::string>();
  }
};

}  // namespace
}  // namespace qwen_connector

std::unique_ptr<Connector> make_qwen_connector() { return std::make_unique<qwen_connector::QwenConnector>(); }

}  // namespace vorn::connectors
