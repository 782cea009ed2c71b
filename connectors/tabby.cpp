/*
 * Connects Tabby by pointing its chat, completion and embedding models at the daemon in a TOML
 * file. `set_managed` fills one `http` table per model kind and returns a fingerprint with one
 * line for each. `read_fingerprint` builds the same lines from the values in a document, so both
 * sides have to use `kModelKinds` in the same order and the same line format.
 */
#include <array>

#include "connectors/factories.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/toml_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace tabby_connector {
namespace {

using formats::TomlDocument;
using formats::TomlKind;
using formats::TomlPath;

struct ModelKind {
  const char* name;  // the table key under `model`
  const char* kind;  // the value of its `kind`
};

// The order sets the order of the fingerprint lines, so reordering changes the fingerprint even
// when the settings are the same.
constexpr std::array<ModelKind, 3> kModelKinds = {{
    {"chat", "openai/chat"},
    {"completion", "openai/completion"},
    {"embedding", "openai/embedding"},
}};

constexpr const char* kModelName = "vorn-auto";

// For endpoint B the chat line is "chat|openai/chat|B|vorn-auto".
std::string fingerprint_line(std::string_view name, std::string_view kind, std::string_view endpoint,
                             std::string_view model_name) {
  return std::string(name) + "|" + std::string(kind) + "|" + std::string(endpoint) + "|" + std::string(model_name);
}

std::string tabby_fingerprint_text(const std::string& base_url) {
  std::string text;
  for (const ModelKind& m : kModelKinds) {
    // The newline goes between lines only: three lines, two newlines, none at the end.
    // `read_fingerprint` joins in the same way.
    if (!text.empty()) text += '\n';
    text += fingerprint_line(m.name, m.kind, base_url, kModelName);
  }
  return text;
}

class TabbyConnector final : public TomlSettingsConnector {
 public:
  TabbyConnector()
      : TomlSettingsConnector({.id = "tabby",
                               .display_name = "Tabby",
                               .program = "tabby",
                               .unresolved_message = "cannot resolve tabby config path"}) {}

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    // `TABBY_ROOT` wins over the home folder and is the folder that holds `config.toml` itself,
    // with no `.tabby` added.
    if (auto root = env_path("TABBY_ROOT")) return *root / "config.toml";
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".tabby/config.toml";
  }

  core::Result<Managed> set_managed(TomlDocument& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    const TomlPath model = {"model"};
    if (auto ok = require_table_or_absent(document, model); !ok) return core::fail(ok.error());
    // In TOML a header like [model.chat.http] defines its parent tables by itself, so `model` and
    // `model.chat` need no headers of their own.
    if (auto ok = document.make_implicit(model); !ok) return core::fail(ok.error());
    for (const ModelKind& m : kModelKinds) {
      const TomlPath kind_table = {"model", m.name};
      const TomlPath http = {"model", m.name, "http"};
      // Each level is checked before it is changed, so a user value that is not a table gives an
      // error. One found at "embedding" comes after chat and completion were already set in
      // `document`.
      if (auto ok = require_table_or_absent(document, kind_table); !ok) return core::fail(ok.error());
      if (auto ok = document.make_implicit(kind_table); !ok) return core::fail(ok.error());
      if (auto ok = require_table_or_absent(document, http); !ok) return core::fail(ok.error());
      if (auto ok = set_keys(document, http,
                             {{"kind", m.kind},
                              {"api_endpoint", base},
                              {"api_key", std::string(kPlaceholderKey)},
                              {"model_name", kModelName}});
          !ok) {
        return core::fail(ok.error());
      }
    }
    return Managed{base, tabby_fingerprint_text(base)};
  }

  // The key is not read back: only kind, endpoint and model name count.
  core::Result<std::optional<std::string>> read_fingerprint(const TomlDocument& document) const override {
    // An empty optional inside a successful result: the settings are absent, which is not an
    // error.
    if (document.kind({"model"}) != TomlKind::Table) return std::optional<std::string>{};
    std::string text;
    for (const ModelKind& m : kModelKinds) {
      if (document.kind({"model", m.name}) != TomlKind::Table ||
          document.kind({"model", m.name, "http"}) != TomlKind::Table) {
        return std::optional<std::string>{};
      }
      auto kind = document.get_string({"model", m.name, "http", "kind"});
      auto endpoint = document.get_string({"model", m.name, "http", "api_endpoint"});
      auto model_name = document.get_string({"model", m.name, "http", "model_name"});
      // All three kinds are needed; one missing value means no fingerprint at all, not a shorter
      // one.
      if (!kind || !endpoint || !model_name) return std::optional<std::string>{};
      if (!text.empty()) text += '\n';
      // Uses the values found in the document, so an edited kind, endpoint or model name changes
      // the text.
      text += fingerprint_line(m.name, *kind, *endpoint, *model_name);
    }
    return std::optional<std::string>(text);
  }
};

}  // namespace
}  // namespace tabby_connector

std::unique_ptr<Connector> make_tabby_connector() { return std::make_unique<tabby_connector::TabbyConnector>(); }

}  // namespace vorn::connectors
