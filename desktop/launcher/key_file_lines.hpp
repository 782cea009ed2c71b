#pragma once

#include <string_view>
#include <vector>

namespace vorn::desktop::launcher {

// Reading the key files menus and sessions read (.desktop entries,
// mimeapps.list) line by line, as the Desktop Entry rules do, so that a
// change can keep every byte it does not touch.

// Without blanks, tabs and line ends at either side.
std::string_view trim(std::string_view text);

// The lines of `text`, each with its own line end (the last may have none).
std::vector<std::string_view> lines_of(std::string_view text);

// "[Group]", blanks around it allowed.
bool is_group_header(std::string_view line);

// The line sets `key` (blanks around the key and '=' do not count).
bool sets_key(std::string_view line, std::string_view key);

// "\r\n", "\n" or "".
std::string_view line_end(std::string_view line);

}  // namespace vorn::desktop::launcher
