#pragma once

#include <string>
#include <string_view>

namespace vorn::desktop::windows {

// A window label: letters and digits (in the Unicode sense), "-", "/", ":"
// and "_", at least one of them.
bool valid_window_label(std::string_view label);

// "drift-" and the tool id with every other character replaced by "-", one
// for one, so any tool id gives a valid label.
std::string drift_window_label(std::string_view tool_id);

}  // namespace vorn::desktop::windows
