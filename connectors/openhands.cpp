/*
 * Points OpenHands at the Vorn proxy through three keys in the `llm` table of its config.toml. The
 * class supplies the path, the edit and the fingerprint reader; the rest of the sequence comes
 * from TomlSettingsConnector. Writing and reading build their text with the same fingerprint()
 * helper, so a file that still holds the written model and base URL gives the same text again.
 */
#include "connectors/factories.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/toml_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace openhands_connector {
namespace {

using formats::TomlDocument;
using formats::TomlKind;

constexpr const char* kModel = "openai/vorn-auto";

// For base BASE a fresh connect gives "llm|openai/vorn-auto|BASE".
std::string fingerprint(std::string_view model, std::string_view base_url) {
  return "llm|" + std::string(model) + "|" + std::string(base_url);
}

class OpenHandsConnector final : public TomlSettingsConnector {
 public:
  OpenHandsConnector()
      : TomlSettingsConnector({.id = "openhands",
                               .display_name = "OpenHands",
                               .program = "openhands",
                               .unresolved_message = "cannot resolve openhands config path"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".openhands/config.toml";
  }

  core::Result<Managed> set_managed(TomlDocument& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    // Checked before setting any key, so an `llm` that exists but is not a table is reported and
    // not written into.
    if (auto ok = require_table_or_absent(document, {"llm"}); !ok) return core::fail(ok.error());
    if (auto ok = set_keys(document, {"llm"},
                           {{"model", kModel}, {"base_url", base}, {"api_key", std::string(kPlaceholderKey)}});
        !ok) {
      return core::fail(ok.error());
    }
    return Managed{base, fingerprint(kModel, base)};
  }

  // The key is not read back: only the model and the base URL count.
  core::Result<std::optional<std::string>> read_fingerprint(const TomlDocument& document) const override {
    if (document.kind({"llm"}) != TomlKind::Table) return std::optional<std::string>{};
    const std::string model = document.get_string({"llm", "model"}).value_or("");
    const auto base = document.get_string({"llm", "base_url"});
    // An empty model or base URL counts the same as a missing one: there is no fingerprint, rather
    // than one with a blank part.
    if (model.empty() || !base || base->empty()) return std::optional<std::string>{};
    return std::optional<std::string>(fingerprint(model, *base));
  }
};

}  // namespace
}  // namespace openhands_connector

std::unique_ptr<Connector> make_openhands_connector() {
  return std::make_unique<openhands_connector::OpenHandsConnector>();
}

}  // namespace vorn::connectors
