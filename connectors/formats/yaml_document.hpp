#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "connectors/formats/yaml_value.hpp"

namespace vorn::connectors::formats {

// A YAML reading or writing failure: the kind of problem and, for reading,
// where it is (1-based; 0 when there is no position). Never holds text of
// the document.
struct YamlError {
  std::string kind;
  std::size_t line = 0;
  std::size_t column = 0;

  // "kind at line L column C", or the kind alone.
  std::string message() const;
};

// Reads a text that holds at most one YAML document. A text without a
// document (empty, blank or comments only) reads as null, like "~". Refused:
// a second document, invalid UTF-8, control characters, a mapping key given
// twice, a collection used as a mapping key, nesting deeper than 256 levels
// and aliases that expand beyond 200000 nodes. Aliases are expanded.
std::expected<YamlValue, YamlError> parse_yaml_document(std::string_view text);

// Writes `root` as one block-style document ending in a line feed: two
// spaces of indentation per level, sequences under a key indented by two,
// "{}" and "[]" for empty collections, keys in their order. Strings are
// plain where that reads back as the same string (see YamlValue), else
// double-quoted with escapes. The text is read back before it is returned;
// a document that does not read back as `root` is refused, as are strings
// that are not UTF-8.
std::expected<std::string, YamlError> write_yaml_document(const YamlValue& root);

}  // namespace vorn::connectors::formats
