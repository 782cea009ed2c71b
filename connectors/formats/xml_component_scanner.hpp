#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Finds the few elements of an IDE options file ("<application>" holding
// "<component name=…>" elements holding "<option name=… value=…/>") by
// scanning its text, so that an edit can change those bytes and no others.
// The scan is deliberately shallow: it looks for tag texts, not for a parse
// tree, and takes the first ">" after a tag name as the end of the tag.
namespace vorn::connectors::formats {

// Offsets [begin, end) into the scanned text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const TextRange&) const = default;
};

// In the text between a tag's element name and its ">", the value of the
// first attribute `attribute` written as: the name at the start or after ASCII
// white space, optional white space, "=", optional white space, a quotation
// mark or apostrophe. The value runs to the next same quote, or to the end of
// the text when there is none. Occurrences not so followed are skipped.
std::optional<TextRange> find_quoted_attribute(std::string_view attributes, std::string_view attribute);

// Whether the first well-formed "name" attribute holds exactly `expected`;
// later ones are not looked at.
bool name_attribute_equals(std::string_view attributes, std::string_view expected);

// The first "<component" tag whose name is `name`.
struct ComponentMatch {
  TextRange start_tag;             // from "<" through ">"
  std::optional<TextRange> inner;  // nothing: an empty element "<component … />"
};

// Nothing when no such tag exists, or when its end tag "</component>" is missing.
std::optional<ComponentMatch> find_component(std::string_view text, std::string_view name);

// The value text of the first "<option" whose name is `name` inside a
// component's inner text. Nothing when there is no such option, or when that
// first one has no quoted value (later ones are not looked at).
std::optional<TextRange> find_option_value(std::string_view inner, std::string_view name);

}  // namespace vorn::connectors::formats
