#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::connectors::formats {

// A dotted key or table path, each key as the document means it (quotes and
// escapes removed).
using TomlPath = std::vector<std::string>;

// True when `path` is `prefix` or lies below it.
bool toml_path_starts_with(const TomlPath& path, const TomlPath& prefix);

inline constexpr std::size_t toml_npos = std::numeric_limits<std::size_t>::max();

enum class TomlLineKind { Blank, Comment, Table, ArrayTable, KeyValue };

// One statement of a document: whole lines, from the first byte of its first
// line to just past the line break of its last one (a value may span lines).
struct TomlStatement {
  TomlLineKind kind = TomlLineKind::Blank;
  std::size_t begin = 0;
  std::size_t end = 0;
  // Headers: the table's path. Key-value lines: the key as written, relative
  // to the section the line stands in.
  TomlPath key;
  std::size_t section = 0;
  // Key-value lines: the bytes of the value.
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  // Headers: just past the closing bracket(s); what follows up to the line
  // break is spacing and an optional comment.
  std::size_t header_end = 0;
};

// The root (index 0), then one section per header: the header and every
// statement up to the next header.
struct TomlSection {
  TomlPath path;
  bool array = false;
  std::size_t header = toml_npos;  // statement index; toml_npos for the root
  std::size_t first = 0;           // statements [first, last)
  std::size_t last = 0;
};

struct TomlLayout {
  std::vector<TomlStatement> statements;
  std::vector<TomlSection> sections;
  std::string newline;  // "\r\n" when the document's first line break is one, else "\n"

  // Full path of a key-value line: its section's path followed by its key.
  TomlPath full_path(const TomlStatement& statement) const;

  // Statement indices; toml_npos when there is none.
  std::size_t find_header(const TomlPath& path) const;     // `[path]`
  std::size_t find_key_value(const TomlPath& path) const;  // the line whose full path is `path`
  std::size_t last_key_value(std::size_t section) const;
  // The last key-value line that makes `table` with dotted keys inside the
  // section of one of its parents.
  std::size_t last_dotted_definition(const TomlPath& table) const;
  // The first of the comment lines directly above statement `index` (no
  // empty line between): they belong to it.
  std::size_t attached_start(std::size_t index) const;
  // Where what belongs to a section ends (exclusive): before the comment
  // lines attached to the next header and the empty lines above them.
  std::size_t content_stop(std::size_t section) const;

  // Section indices; toml_npos when there is none.
  // The sections (the root aside) at or below `path`, in document order.
  std::vector<std::size_t> group(const TomlPath& path) const;
  // The section of entry `index` of the array of tables at `array`.
  std::size_t array_entry_section(const TomlPath& array, std::size_t index) const;
  // The first section below the array entry in `section` (its sub-tables).
  std::size_t entry_sub_section(std::size_t section) const;

  bool is_array_of_tables(const TomlPath& path) const;
  // True when a header or a key-value line names `path` itself.
  bool defines(const TomlPath& path) const;
};

// Where the statements of a document stand. The text must already have been
// validated as TOML; none when it holds something this scanner does not
// understand.
std::optional<TomlLayout> scan_toml_layout(std::string_view text);

}  // namespace vorn::connectors::formats
