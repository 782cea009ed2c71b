#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// The text with A-Z turned to a-z; every other byte is kept.
std::string ascii_lower(std::string_view text);
void append_ascii_lower(std::string& out, std::string_view text);

// Whether the texts are equal once A-Z is turned to a-z in both.
bool ascii_iequals(std::string_view a, std::string_view b);

// The text without the spaces and tabs at either end (HTTP's optional
// whitespace).
std::string_view trim_blanks(std::string_view text);

}  // namespace vorn::core
