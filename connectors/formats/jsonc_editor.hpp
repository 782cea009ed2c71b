#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// In-place editing of one string member of the root object of a JSONC text
// (JSON with comments and trailing commas), as VS Code keeps its settings.
// The text is never parsed into a tree: every byte outside the replaced
// string literal or the inserted member stays as it was.

// `value` escaped for use between the quotes of a JSON string: quote,
// backslash, tab, line feed and carriage return by their short escapes, other
// control characters as \u00xx; "/" and non-ASCII characters unchanged.
std::string jsonc_escape_string(std::string_view value);

// Byte index of the opening quote of the first string at brace depth 1 that
// equals `name` in double quotes (member names and values alike), skipping
// strings and comments; nothing when there is none.
std::optional<std::size_t> jsonc_find_top_level_key(std::string_view text, std::string_view name);

// The text with the string value of member `name` replaced by `value`, or,
// when the member is absent, with the member inserted on a line of its own
// right after the first "{" outside strings and comments. The inserted member
// ends in a comma only when other members follow it. Errors are ConfigParse
// with the path "<settings.json>".
core::Result<std::string> jsonc_set_string_value(std::string_view text, std::string_view name,
                                                 std::string_view value);

}  // namespace vorn::connectors::formats
