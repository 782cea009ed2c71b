/*
 * Loads a tool's TOML settings as a document and gives connectors a check and a bulk edit to run
 * on it, with each failure handed back to the caller.
 */
#include "connectors/toml_settings.hpp"

#include "connectors/utilities.hpp"

namespace vorn::connectors {

using formats::TomlDocument;
using formats::TomlKind;

core::Result<TomlDocument> read_toml_settings(const std::filesystem::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  // A blank file is rewritten as if it were missing, not kept around the new lines.
  if (is_blank(*text)) return TomlDocument(path);
  return TomlDocument::parse(*text, path);
}

core::Status require_table_or_absent(const TomlDocument& document, const formats::TomlPath& table) {
  const TomlKind kind = document.kind(table);
  if (kind == TomlKind::Absent || kind == TomlKind::Table) return {};
  return core::fail(core::CoreError::config_parse(
      document.path(), "`" + formats::toml_dotted_key(table) + "` exists in config.toml but is not a table"));
}

// Stops at the first key that fails and does not undo the ones set before it, so after an error
// the document may hold part of the entry and should not be written.
core::Status set_keys(TomlDocument& document, const formats::TomlPath& table, const formats::TomlEntry& entry) {
  for (const formats::TomlKeyValue& kv : entry) {
    if (auto set = document.set(table, kv.key, kv.value); !set) return set;
  }
  return {};
}

}  // namespace vorn::connectors
