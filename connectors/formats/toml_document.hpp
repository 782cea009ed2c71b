#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "connectors/formats/toml_layout.hpp"
#include "connectors/formats/toml_render.hpp"
#include "core/error.hpp"

namespace vorn::connectors::formats {

// What stands at a path of a document.
enum class TomlKind {
  Absent,
  Table,          // a `[header]` table, a table made by dotted keys, or one that only holds sub-tables
  InlineTable,    // `{ ... }`, or any table inside an inline value
  ArrayOfTables,  // written as `[[header]]` entries
  Array,          // an inline `[ ... ]` value, even when it holds inline tables
  Value,          // string, integer, float, boolean or date
};

struct TomlKeyValue {
  std::string key;
  TomlValue value;
};

// The keys of one table, in the order they are written.
using TomlEntry = std::vector<TomlKeyValue>;

// A TOML document edited in place. toml++ validates the text and reads its
// values; every edit splices only the lines it must change, so comments,
// blank lines, order, quoting, spacing and line breaks of the rest stay as
// they were. New lines take the document's line break ("\r\n" when its first
// line break is one). After every edit the new text is parsed again and must
// read back exactly as the old values with the edit applied; otherwise the
// edit fails with `CoreError::ConfigParse` and the document is unchanged, so
// `text()` never holds anything but a verified document.
//
// Layout of what the editor adds:
// - a key-value line is the key (bare when it can be), " = ", the value and
//   a line break; strings are escaped basic strings, integers decimal;
// - a new table header is "[", the dotted path and "]" ("[[", "]]" for an
//   array entry), with one empty line before it when a key-value line or a
//   header comes before it in the document and the line before is not
//   already empty, and one empty line after it when it is put in front of
//   other lines;
// - a new key goes after the last key-value line of its table (right after
//   the header when it has none); a new root key with no other root keys goes
//   above the first header and the comment lines attached to it;
// - a new table goes after the last section of its nearest existing
//   ancestor's group (the ancestor's own section and the sections below it),
//   or at the end of the document; a table that so far only held sub-tables
//   gets its header in front of the first of them.
//
// Comment lines directly above a header or key-value line (no empty line in
// between) belong to it: they go when it is removed. Parent tables are never
// given headers of their own: they stay implicit.
//
// Paths are keys from the root; they never run through arrays.
class TomlDocument {
 public:
  // An empty document; `path` is named in the errors of its edits.
  explicit TomlDocument(std::filesystem::path path = {});

  // Blank text gives an empty document that keeps its blank text. A parse
  // error is `CoreError::ConfigParse` with `path` and a message naming the
  // kind, line and column only.
  static core::Result<TomlDocument> parse(std::string_view text, std::filesystem::path path);

  // The whole document, untouched parts as they were read.
  const std::string& text() const { return text_; }
  const std::filesystem::path& path() const { return path_; }
  // The parsed values, for reading what the accessors below do not cover
  // (entries of arrays of tables, for example).
  const toml::table& values() const { return values_; }

  TomlKind kind(const TomlPath& path) const;
  // The value at `path` when it is a string (an integer), else none.
  std::optional<std::string> get_string(const TomlPath& path) const;
  std::optional<std::int64_t> get_integer(const TomlPath& path) const;
  // Index of the first table of the array at `array` whose `key` holds the
  // string `value` (byte for byte); none when there is none.
  std::optional<std::size_t> find_array_entry(const TomlPath& array, std::string_view key,
                                              std::string_view value) const;

  // Sets `key` of the table at `table` (empty for the root). An existing
  // value is replaced in place by the new value in its default form; its key,
  // spacing and trailing comment stay. A missing key is added after the
  // table's other keys, written the way the table's keys are: under its
  // header, or as a dotted key where the table is made by dotted keys. A
  // missing table gets a header; its missing parents stay implicit. Fails
  // when `table` or one of its parents is not a table, or when `key` holds a
  // table.
  core::Status set(const TomlPath& table, std::string_view key, const TomlValue& value);

  // Drops the header line of the table at `table` when the table has no
  // key-value lines of its own (comments in its body stay). A table that then
  // holds nothing disappears. Nothing happens when the table is absent, made
  // by dotted keys or holds keys; fails when it is something else.
  core::Status make_implicit(const TomlPath& table);

  // Removes whatever stands at `path`: its headers and sections, those of
  // the tables below it, and the key-value lines that define it, each with
  // the comment lines attached to it. Empty lines left doubled at the join
  // are dropped. Parents that held nothing else and had no header disappear
  // with it; a parent with a header stays (remove it too if it must go).
  // Nothing happens when the path is absent.
  core::Status remove(const TomlPath& path);

  // Adds a `[[array]]` entry holding `entry`, after the array's last entry
  // (and its sub-tables), or as a new array. Fails when `array` holds
  // anything other than an array of tables.
  core::Status append_array_entry(const TomlPath& array, const TomlEntry& entry);

  // Replaces entry `index` of the array of tables at `array` whole: its
  // header line stays, its key-value lines and the comments between them
  // become `entry`, its sub-tables go.
  core::Status replace_array_entry(const TomlPath& array, std::size_t index, const TomlEntry& entry);

  // Copies the item at `path` of `source` to the same path here, where it
  // must be absent. Header lines are written afresh (with their trailing
  // comments); key-value lines are copied as written, with the comments
  // between them, line breaks turned into this document's. The text before
  // each header in `source` is not copied.
  core::Status copy_item(const TomlDocument& source, const TomlPath& path);

 private:
  // Adopts `text` when it parses to `expected` (after dropping the empty
  // tables above `prune_from` that no longer stand in the text).
  core::Status commit(std::string text, toml::table expected, const TomlPath& edited,
                      std::optional<TomlPath> prune_from = std::nullopt);
  core::Status require_table_path(const TomlPath& path) const;
  core::CoreError error(std::string message) const;

  std::filesystem::path path_;
  std::string text_;
  TomlLayout layout_;
  toml::table values_;
};

}  // namespace vorn::connectors::formats
