#pragma once

#include <filesystem>
#include <string_view>

#include "connectors/formats/yaml_value.hpp"
#include "core/error.hpp"

namespace vorn::connectors {

// A tool's YAML file read into one value: a missing, blank or comment-only
// file is null. A file that does not parse is Other with `parse_failed` (for
// example "mods config YAML parse failed: ") followed by the reader's text,
// which names the problem and where, never the file's contents. Unreadable
// or non-UTF-8 text is Io.
core::Result<formats::YamlValue> read_yaml_settings(const std::filesystem::path& path,
                                                    std::string_view parse_failed);

}  // namespace vorn::connectors
