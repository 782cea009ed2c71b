#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::desktop::launcher {

// Makes `program` the user's handler of "vorn:" links, directly in the files
// the desktop reads: the application entry (launcher_entry.hpp), and the
// one key x-scheme-handler/vorn under [Default Applications] in
// $XDG_CONFIG_HOME/mimeapps.list, whose other bytes and mode are kept.
// Files that already say so are not written again.
std::expected<void, std::string> write_link_scheme(const std::filesystem::path& program);

// The same, logging the outcome; the desktop registers itself at every start.
void register_link_scheme(const std::filesystem::path& program);
void register_link_scheme();

// `mimeapps` with `mime_type=desktop_id` under [Default Applications]: an
// existing value of that key is replaced, else the key is added to the group,
// else the group is added at the end. Every other byte stays.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id);

}  // namespace vorn::desktop::launcher
