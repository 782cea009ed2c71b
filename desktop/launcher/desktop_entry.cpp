/*
 * Builds Exec values and writes the files that menus read. A program path is escaped twice, first
 * as a quoted argument and then as a key-file value, and a reader undoes the two in reverse order.
 */
#include "desktop/launcher/desktop_entry.hpp"

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"

namespace vorn::desktop::launcher {
namespace {

// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and count as
// control characters.
bool control_character(unsigned char c) { return c < 0x20 || c == 0x7f; }

// One quoted argument: inside double quotes, '"', '`', '$' and '\' take a
// backslash; '%' would start a field code, so it is doubled.
std::string quoted_argument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// Key-file escaping of a value; control characters never reach here.
std::string key_file_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The path /a$b is quoted as "/a\$b", and key-file escaping then doubles the backslash: "/a\\$b".
// The field codes join after the quoting, so the '%' of "%u" stays single and keeps its meaning.
std::expected<std::string, std::string> exec_value(const std::filesystem::path& program, std::string_view field_codes) {
  const std::string& path = program.native();
  for (unsigned char c : path) {
    if (control_character(c)) return std::unexpected("program path holds a control character: cannot be written to Exec");
  }
  std::string line = quoted_argument(path);
  if (!field_codes.empty()) {
    line += ' ';
    line += field_codes;
  }
  return key_file_value(line);
}

std::expected<void, std::string> write_menu_file(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    // A file that cannot be read counts as different and goes on to be replaced.
    if (auto held = core::read_file_capped(file, core::kStoreReadCap); held && *held == text) return {};
  }
  if (auto made = core::create_folders(file.parent_path()); !made) return std::unexpected(made.error().message());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0644;
  if (auto written = core::replace_file_atomically(file, text, options); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace vorn::desktop::launcher
