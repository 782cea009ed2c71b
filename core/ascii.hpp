#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// The text with A-Z turned to a-z; every other byte is kept.
std::string ascii_lower(std::string_view text);

// The text without the spaces and tabs at either end (HTTP's optional
// whitespace).
std::string_view trim_blanks(std::string_view text);

}  // namespace vorn::core
