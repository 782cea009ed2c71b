#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "connectors/formats/toml_layout.hpp"

namespace vorn::connectors::formats {

// A value the editor writes: a string or an integer.
using TomlValue = std::variant<std::string, std::int64_t>;

// A string as a basic string: between double quotes, with `"`, `\` and
// control characters escaped. The text must be valid UTF-8.
std::string toml_basic_string(std::string_view text);

// A key bare when it can be, else as a basic string.
std::string toml_key(std::string_view key);

// Keys joined with ".", each as `toml_key` writes it.
std::string toml_dotted_key(const TomlPath& path);

// The default form of a new value: a basic string, or an integer in decimal.
std::string toml_value_text(const TomlValue& value);

}  // namespace vorn::connectors::formats
