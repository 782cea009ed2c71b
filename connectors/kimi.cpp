/*
 * Writes the tables providers.vorn and models.vorn-auto into a TOML config and recognises them
 * later. One upsert function serves twice: on the user's document with kPlaceholderKey, and on a
 * new document with kHashedKey, whose text becomes the fingerprint. read_fingerprint builds a
 * similar small document from what the file now holds, so the two texts can be compared. That
 * works only while both sides add the provider before the model and use the same key text.
 */
#include "connectors/factories.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/toml_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace kimi_connector {
namespace {

using formats::TomlDocument;
using formats::TomlKind;
using formats::TomlPath;

// Stands for whatever key the file holds, so the hash never depends on it.
constexpr std::string_view kHashedKey = "__VORN_API_KEY_PLACEHOLDER__";

const TomlPath kProviders = {"providers"};
const TomlPath kProvider = {"providers", "vorn"};
const TomlPath kModels = {"models"};
const TomlPath kModel = {"models", "vorn-auto"};

// Each level is checked before it is changed, so a `providers` or `models` of another type gives
// an error instead of being overwritten. A failure at the model can leave the provider already set
// in memory; set_managed then returns the error and no Managed.
core::Status upsert_kimi_entries(TomlDocument& document, const std::string& base_url, std::string_view api_key) {
  if (auto ok = require_table_or_absent(document, kProviders); !ok) return ok;
  if (auto ok = document.make_implicit(kProviders); !ok) return ok;
  if (auto ok = require_table_or_absent(document, kProvider); !ok) return ok;
  if (auto ok = set_keys(document, kProvider,
                         {{"type", "openai"}, {"base_url", base_url}, {"api_key", std::string(api_key)}});
      !ok) {
    return ok;
  }
  if (auto ok = require_table_or_absent(document, kModels); !ok) return ok;
  if (auto ok = document.make_implicit(kModels); !ok) return ok;
  if (auto ok = require_table_or_absent(document, kModel); !ok) return ok;
  return set_keys(document, kModel,
                  {{"provider", "vorn"}, {"model", "vorn-auto"}, {"max_context_size", std::int64_t{200000}}});
}

class KimiConnector final : public TomlSettingsConnector {
 public:
  KimiConnector()
      : TomlSettingsConnector({.id = "kimi",
                               .display_name = "Kimi Code",
                               .program = "kimi",
                               .unresolved_message = "cannot resolve kimi config path"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    // The variable names the folder itself: with /data/k the file is /data/k/config.toml, without
    // a .kimi level. The home folder is asked for only when the variable gives no path.
    if (auto share = env_path("KIMI_SHARE_DIR")) return *share / "config.toml";
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".kimi/config.toml";
  }

  core::Result<Managed> set_managed(TomlDocument& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    if (auto ok = upsert_kimi_entries(document, base, kPlaceholderKey); !ok) return core::fail(ok.error());
    // Starting from a new document keeps the user's other tables out of the fingerprint. The base
    // URL does go in, so a receipt made for another base does not match.
    TomlDocument canonical(document.path());
    if (auto ok = upsert_kimi_entries(canonical, base, kHashedKey); !ok) return core::fail(ok.error());
    return Managed{base, canonical.text()};
  }

  // Both entries copied whole into a new document, the key replaced: any
  // change inside them counts, the text around them does not.
  core::Result<std::optional<std::string>> read_fingerprint(const TomlDocument& document) const override {
    // The parents must be tables, but the entries need only be present. An entry of another type
    // is still copied, and so gives a differing text instead of none.
    if (document.kind(kProviders) != TomlKind::Table || document.kind(kProvider) == TomlKind::Absent ||
        document.kind(kModels) != TomlKind::Table || document.kind(kModel) == TomlKind::Absent) {
      return std::optional<std::string>{};
    }
    TomlDocument copy(document.path());
    if (auto ok = copy.copy_item(document, kProvider); !ok) return core::fail(ok.error());
    // A key can be set only inside a table. Overwriting it with the text set_managed hashed means
    // that a user's own api_key does not count as a change.
    if (copy.kind(kProvider) == TomlKind::Table) {
      if (auto ok = copy.set(kProvider, "api_key", std::string(kHashedKey)); !ok) return core::fail(ok.error());
    }
    if (auto ok = copy.copy_item(document, kModel); !ok) return core::fail(ok.error());
    return std::optional<std::string>(copy.text());
  }
};

}  // namespace
}  // namespace kimi_connector

std::unique_ptr<Connector> make_kimi_connector() { return std::make_unique<kimi_connector::KimiConnector>(); }

}  // namespace vorn::connectors
