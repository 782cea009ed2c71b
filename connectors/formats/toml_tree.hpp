#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "connectors/formats/toml_layout.hpp"

namespace vorn::connectors::formats {

// Parses a whole document with toml++. The error names the kind, line and
// column only, never the text that was read.
std::expected<toml::table, std::string> parse_toml_tree(std::string_view text);

// The node at `path`, walking tables only (inline ones included); nullptr
// when a key is missing or the path runs through anything but a table.
const toml::node* find_toml_node(const toml::table& root, const TomlPath& path);
toml::node* find_toml_node(toml::table& root, const TomlPath& path);

// The table at `path`, creating missing tables on the way; nullptr when
// something other than a table is in the way.
toml::table* ensure_toml_table(toml::table& root, const TomlPath& path);

// Same types and values, tables compared by key, NaN equal to NaN. Formats
// and source positions do not count.
bool same_toml_values(const toml::node& a, const toml::node& b);

// The values of `edited` when it parses to exactly `expected`; none when it
// does not parse or reads back differently.
std::optional<toml::table> read_back(std::string_view edited, const toml::table& expected);

}  // namespace vorn::connectors::formats
