#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::desktop::launcher {

// The Exec value that runs `program`, followed by `field_codes` (such as
// "%u") when not empty: the path quoted by the Desktop Entry rules, with
// "%" doubled, written as a key-file value. A path holding a control
// character cannot be written and is refused.
std::expected<std::string, std::string> exec_value(const std::filesystem::path& program, std::string_view field_codes);

// Writes a file that menus read (a .desktop entry, an icon) atomically,
// 0644, unless it already holds `text`.
std::expected<void, std::string> write_menu_file(const std::filesystem::path& file, std::string_view text);

}  // namespace vorn::desktop::launcher
