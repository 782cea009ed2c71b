/*
 * Splits key-file text into views without copying, so the results of trim and lines_of last only
 * as long as the text they were given.
 */
#include "desktop/launcher/key_file_lines.hpp"

namespace vorn::desktop::launcher {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // "a\nb" gives "a\n" and "b", and joining the lines restores the text exactly.
    const auto length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

bool is_group_header(std::string_view line) {
  const auto t = trim(line);
  // The size test comes first because front() needs a view that is not empty.
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Compares the whole name, so "Name[de]=x" does not set "Name".
bool sets_key(std::string_view line, std::string_view key) {
  const auto eq = line.find('=');
  return eq != std::string_view::npos && trim(line.substr(0, eq)) == key;
}

std::string_view line_end(std::string_view line) {
  // Tested first, since "\r\n" also ends with "\n".
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return "";
}

}  // namespace vorn::desktop::launcher
