/*
 * Points a TOML config at the proxy with one [[providers]] entry, one [[models]] entry and the
 * top-level active_model. set_managed puts all three into the document and returns a fingerprint
 * made from the base URL. read_fingerprint finds the provider again by its name and makes the same
 * kind of text from the api_base it holds. Entries are found by the value of a key and not by
 * position, so the user's own may stand before or after them.
 */
#include "connectors/factories.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/toml_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace mistral_vibe_connector {
namespace {

using formats::TomlDocument;
using formats::TomlEntry;
using formats::TomlKind;

// Only the base varies. The model and active parts are fixed text, not read from the file, but
// they must stay as they are for existing receipts to match.
std::string fingerprint(std::string_view api_base) {
  return "provider.vorn.api_base=" + std::string(api_base) + ";model=vorn-auto;active=vorn-auto";
}

// The name is what the upsert and read_fingerprint search for, and what the model entry's provider
// refers to. api_key_env_var holds the name of an environment variable, not a key.
TomlEntry provider_entry(const std::string& base_url) {
  return {{"name", "vorn"},
          {"api_base", base_url},
          {"api_style", "openai"},
          {"backend", "generic"},
          {"api_key_env_var", "VORN_API_KEY"}};
}

// The alias is the value a later connect matches on, so it must agree with the one passed in
// set_managed.
TomlEntry model_entry() { return {{"name", "vorn-auto"}, {"provider", "vorn"}, {"alias", "vorn-auto"}}; }

// Replaces the first entry of `[[array_key]]` whose `match_key` is
// `match_value` whole, keeping its place, or appends `entry`.
core::Status upsert_array_of_tables_entry(TomlDocument& document, const std::string& array_key,
                                          std::string_view match_key, std::string_view match_value,
                                          const TomlEntry& entry) {
  const TomlKind kind = document.kind({array_key});
  if (kind != TomlKind::Absent && kind != TomlKind::ArrayOfTables) {
    return core::fail(core::CoreError::config_parse(
        document.path(), "`" + array_key + "` must be an array of tables ([[" + array_key + "]])"));
  }
  // Because a match is replaced, connecting twice does not add a second entry. The replacement is
  // whole, so keys the user added to that entry are dropped.
  if (auto index = document.find_array_entry({array_key}, match_key, match_value)) {
    return document.replace_array_entry({array_key}, *index, entry);
  }
  return document.append_array_entry({array_key}, entry);
}

class MistralVibeConnector final : public TomlSettingsConnector {
 public:
  MistralVibeConnector()
      : TomlSettingsConnector({.id = "mistral-vibe",
                               .display_name = "Mistral Vibe",
                               .program = "vibe",
                               .unresolved_message = "cannot resolve home directory"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".vibe/config.toml";
  }

  // The folder alone is enough: with .vibe present but no config.toml yet, the tool still counts
  // as present. Otherwise the base class decides.
  bool tool_present(const std::filesystem::path& file) const override {
    return path_exists(file.parent_path()) || TomlSettingsConnector::tool_present(file);
  }

  core::Result<Managed> set_managed(TomlDocument& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    if (auto ok = upsert_array_of_tables_entry(document, "providers", "name", "vorn", provider_entry(base)); !ok) {
      return core::fail(ok.error());
    }
    if (auto ok = upsert_array_of_tables_entry(document, "models", "alias", "vorn-auto", model_entry()); !ok) {
      return core::fail(ok.error());
    }
    // The empty path means the top level of the document. This replaces whichever model the user
    // had active.
    if (auto ok = document.set({}, "active_model", "vorn-auto"); !ok) return core::fail(ok.error());
    return Managed{base, fingerprint(base)};
  }

  // Only the provider's base is read back; the model entry and
  // `active_model` are the user's to change.
  core::Result<std::optional<std::string>> read_fingerprint(const TomlDocument& document) const override {
    if (document.kind({"providers"}) != TomlKind::ArrayOfTables) return std::optional<std::string>{};
    auto index = document.find_array_entry({"providers"}, "name", "vorn");
    if (!index) return std::optional<std::string>{};
    // value_exact does not convert, so an api_base of 5 counts as missing instead of becoming
    // text. The index was found in this same document, so it is in range.
    auto api_base = document.values()["providers"][*index]["api_base"].value_exact<std::string>();
    if (!api_base) return std::optional<std::string>{};
    return std::optional<std::string>(fingerprint(*api_base));
  }
};

}  // namespace
}  // namespace mistral_vibe_connector

std::unique_ptr<Connector> make_mistral_vibe_connector() {
  return std::make_unique<mistral_vibe_connector::MistralVibeConnector>();
}

}  // namespace vorn::connectors
