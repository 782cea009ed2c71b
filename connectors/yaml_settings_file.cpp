/*
 * Turns a YAML settings file into one value in three steps, read, blank check and parse, and
 * returns at the first failure.
 */
#include "connectors/yaml_settings_file.hpp"

#include "connectors/formats/yaml_document.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {

core::Result<formats::YamlValue> read_yaml_settings(const std::filesystem::path& path,
                                                    std::string_view parse_failed) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  if (is_blank(*text)) return formats::YamlValue::null();
  auto parsed = formats::parse_yaml_document(*text);
  // Only parser errors get the caller's prefix; read errors pass through unchanged above.
  if (!parsed) return core::fail(core::CoreError::other(std::string(parse_failed) + parsed.error().message()));
  return std::move(*parsed);
}

}  // namespace vorn::connectors
