#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::connectors {

// What status reads back from a managed block: the rest of the block's first
// line that starts with `key` (both trimmed of white space), "" when no line
// does, and nothing when the text holds no managed block.
std::optional<std::string> managed_block_value(std::string_view text, std::string_view key);

}  // namespace vorn::connectors
