#pragma once

#include <string_view>

namespace vorn::core {

// At least 20 bytes, the vendor's prefix (exact case), and only ASCII
// letters, digits, '-' and '_'.
bool is_valid_api_key_format(std::string_view key);

}  // namespace vorn::core
