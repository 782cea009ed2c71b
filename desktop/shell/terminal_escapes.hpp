#pragma once

#include <string>
#include <string_view>

namespace vorn::desktop::shell {

// A line of a program's output as text to show: its terminal escape
// sequences (colours, cursor moves, titles: ESC [ … and ESC ] … and the
// two-byte ESC forms, and their one-character C1 forms) and its other
// control characters removed, tabs kept. A notification or a page would
// otherwise show them as boxes and "[32m".
std::string without_terminal_escapes(std::string_view line);

}  // namespace vorn::desktop::shell
