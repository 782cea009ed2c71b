#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// Sets a top-level key of a YAML text edited as lines, without parsing it:
// the first line that begins with `key` and ":" (nothing trimmed, letter
// case kept) becomes `key: "value"`, later such lines are dropped, and
// without one the line is appended. Lines split as `split_lines` does; the
// result joins them with line feeds and ends with one. The value is written
// double-quoted (`quote_yaml_double`) and refused likewise; `key` must be
// a plain YAML string (`plain_keeps_string`) without ':'.
core::Result<std::string> upsert_yaml_top_level_key(std::string_view text, std::string_view key,
                                                    std::string_view value);

}  // namespace vorn::connectors::formats
