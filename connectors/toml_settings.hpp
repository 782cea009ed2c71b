#pragma once

#include <filesystem>
#include <string_view>

#include "connectors/formats/toml_document.hpp"
#include "core/error.hpp"

// Steps shared by the connectors whose tools keep TOML settings.
namespace vorn::connectors {

// Reads a tool's TOML file: a missing or blank file is an empty document;
// other read failures, text that is not UTF-8 included, are Io; text that is
// not TOML is ConfigParse naming the path.
core::Result<formats::TomlDocument> read_toml_settings(const std::filesystem::path& path);

// Succeeds when nothing, or a table, stands at `table`; anything else (an
// inline table, an array, a value) is ConfigParse with
// "`a.b` exists in config.toml but is not a table".
core::Status require_table_or_absent(const formats::TomlDocument& document, const formats::TomlPath& table);

// Sets the keys of `entry` in the table at `table`, in order.
core::Status set_keys(formats::TomlDocument& document, const formats::TomlPath& table,
                      const formats::TomlEntry& entry);

}  // namespace vorn::connectors
