#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// The prefix of the YAML core schema's tags ("!!str" is this plus "str").
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// What a plain (unquoted, untagged) scalar reads as under the YAML 1.2 core
// schema.
enum class PlainScalarType { Null, Bool, Int, Float, String };

PlainScalarType resolve_plain_scalar(std::string_view text);

// True when `text` may stand plain in block context without changing the
// document's structure: printable, one line, no indicator that would start
// something else, no ": " or " #", no blank at either end.
bool plain_is_well_formed(std::string_view text);

// True when `text` written plain reads back as this very string in YAML 1.2
// and YAML 1.1 readers alike: well-formed, and not a null, boolean or number
// of either version (nor anything that merely looks numeric, such as a date
// or a version).
bool plain_keeps_string(std::string_view text);

// `text` as a double-quoted scalar, escaping quotes, backslashes and every
// character a reader could take for a line break or drop. Expects UTF-8.
std::string yaml_double_quoted(std::string_view text);

// Scalars for YAML files edited as lines. Both refuse invalid UTF-8, control
// characters and line breaks (the value could otherwise add keys or break a
// managed block); the error never quotes the value.
//
// Always double-quoted: `a"b` gives "a\"b".
core::Result<std::string> quote_yaml_double(std::string_view value);
// Plain when `plain_keeps_string`, double-quoted otherwise.
core::Result<std::string> quote_yaml_value(std::string_view value);

}  // namespace vorn::connectors::formats
