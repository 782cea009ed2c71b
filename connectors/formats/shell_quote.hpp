#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// Words for shell start-up files: the value as one single-quoted word, so a
// shell that reads the line assigns exactly the value and expands nothing.
// Both refuse what `check_single_line_value` refuses (a line break would let
// the value run a command or break the managed block).

// sh, bash, zsh: a'b gives 'a'\''b'.
core::Result<std::string> quote_posix(std::string_view value);

// fish: a'b gives 'a\'b' and a backslash is doubled.
core::Result<std::string> quote_fish(std::string_view value);

}  // namespace vorn::connectors::formats
