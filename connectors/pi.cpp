/*
 * Adds a `vorn` provider with one model to Pi's models.json under the .pi folder in the user's
 * home. The class supplies its own detection, the path, the edit and the fingerprint reader, and
 * inherits the rest from JsonSettingsConnector. The entry names an environment variable in place
 * of a key, and the fingerprint built when writing is rebuilt from the stored base URL when
 * reading.
 */
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace pi_connector {
namespace {

constexpr const char* kApi = "openai-completions";
constexpr const char* kModel = "vorn-auto";
// Pi expands the variable itself; the key is never written.
constexpr const char* kKeyReference = "$VORN_API_KEY";

// Only the base URL varies; the api and model parts come from the constants on writing and reading
// alike. For BASE the text is
// "providers.vorn.baseUrl=BASE;api=openai-completions;model=vorn-auto".
std::string fingerprint(std::string_view base_url) {
  return "providers.vorn.baseUrl=" + std::string(base_url) + ";api=" + kApi + ";model=" + kModel;
}

std::optional<std::filesystem::path> pi_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".pi";
}

class PiConnector final : public JsonSettingsConnector {
 public:
  PiConnector()
      : JsonSettingsConnector({.id = "pi",
                               .display_name = "Pi",
                               .program = "pi",
                               .unresolved_message = "cannot resolve home directory",
                               .root_message = "models.json root must be an object",
                               .blank_file_is_disconnected = true}) {}

  // Pi counts as installed as soon as its folder exists, even before it
  // wrote a models file.
  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto folder = pi_folder();
    if (folder && path_exists(*folder)) {
      return std::optional<ToolDescriptor>(ToolDescriptor{id(), traits().display_name, std::nullopt,
                                                          *folder / "agent/models.json", {}});
    }
    // Without the folder, the inherited detection decides.
    return JsonSettingsConnector::detect();
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto folder = pi_folder();
    if (!folder) return std::nullopt;
    return *folder / "agent/models.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& providers = json_entry_or_empty_object(document, "providers");
    // A `providers` value of another type is refused, because adding the entry would mean throwing
    // that value away.
    if (!providers.is_object()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "`providers` must be an object"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    // The entry is replaced whole, so nothing from an earlier `vorn` entry stays, while the other
    // providers are untouched. `models` becomes an array with a single object, {"id":
    // "vorn-auto"}.
    providers["vorn"] = {{"api", kApi},
                         {"apiKey", kKeyReference},
                         {"baseUrl", base},
                         {"models", nlohmann::json::array({{{"id", kModel}}})}};
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto providers = document.find("providers");
    if (providers == document.end() || !providers->is_object()) return std::nullopt;
    auto vorn = providers->find("vorn");
    // A provider entry or base URL of the wrong type is treated like a missing one, giving no
    // fingerprint rather than an error.
    if (vorn == providers->end() || !vorn->is_object()) return std::nullopt;
    auto base = vorn->find("baseUrl");
    if (base == vorn->end() || !base->is_string()) return std::nullopt;
    return fingerprint(base->get<std::string>());
  }
};

}  // namespace
}  // namespace pi_connector

std::unique_ptr<Connector> make_pi_connector() { return std::make_unique<pi_connector::PiConnector>(); }

}  // namespace vorn::connectors
