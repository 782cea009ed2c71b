#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// At least 20 bytes, the vendor's prefix (exact case), and only ASCII
// letters, digits, '-' and '_'.
bool is_valid_api_key_format(std::string_view key);

// The text with every key-shaped run replaced by `replacement`: the prefix
// wherever it appears, followed by key characters, 20 bytes or more in all,
// the run taken as long as it goes. Other bytes are kept as they are.
std::string redact_api_keys(std::string_view text, std::string_view replacement);

}  // namespace vorn::core
