/*
 * Edits one top-level key of YAML text line by line and leaves the other lines' content as it was.
 */
#include "connectors/formats/yaml_lines.hpp"

#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/yaml_scalar.hpp"

namespace vorn::connectors::formats {

core::Result<std::string> upsert_yaml_top_level_key(std::string_view text, std::string_view key,
                                                    std::string_view value) {
  // The key is copied out unquoted, so it must read back as itself. The separate colon test also
  // refuses "a:b", which is a valid plain string.
  if (!plain_keeps_string(key) || key.find(':') != std::string_view::npos)
    return core::fail(core::CoreError::other("YAML key cannot be written plain"));
  auto quoted = quote_yaml_double(value);
  if (!quoted) return core::fail(quoted.error());

  // Including the colon keeps the key "model" from matching a line such as "model_path: x".
  const std::string prefix = std::string(key) + ":";
  const std::string new_line = std::string(key) + ": " + *quoted;
  std::string out;
  bool replaced = false;
  for (const std::string_view line : split_lines(text)) {
    if (line.starts_with(prefix)) {
      if (replaced) continue;
      replaced = true;
      (out += new_line) += '\n';
      continue;
    }
    (out += line) += '\n';
  }
  if (!replaced) (out += new_line) += '\n';
  return out;
}

}  // namespace vorn::connectors::formats
