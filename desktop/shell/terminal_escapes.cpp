#include "desktop/shell/terminal_escapes.hpp"

#include <cstddef>

namespace vorn::desktop::shell {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The end of a control sequence whose parameters start at `at`: past its
// final byte (0x40-0x7e), or the end of the line.
std::size_t after_control_sequence(std::string_view line, std::size_t at) {
  while (at < line.size()) {
    const auto c = static_cast<unsigned char>(line[at++]);
    if (c >= 0x40 && c <= 0x7e) return at;
  }
  return at;
}

// The end of a string (an operating system command's title, say) that
// starts at `at`: past its BEL or ESC \, or the end of the line.
std::size_t after_string(std::string_view line, std::size_t at) {
  while (at < line.size()) {
    if (line[at] == kBell) return at + 1;
    if (line[at] == kEscape && at + 1 < line.size() && line[at + 1] == '\\') return at + 2;
    // U+009C, the one-character string terminator.
    if (line.substr(at, 2) == "\xc2\x9c") return at + 2;
    ++at;
  }
  return at;
}

// What follows the introducer `kind` (the byte after ESC, or the C1
// character's counterpart) from `at`.
std::size_t after_sequence(std::string_view line, char kind, std::size_t at) {
  switch (kind) {
    case '[': return after_control_sequence(line, at);
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': return after_string(line, at);
    default: return at;
  }
}

}  // namespace

std::string without_terminal_escapes(std::string_view line) {
  std::string plain;
  plain.reserve(line.size());
  std::size_t at = 0;
  while (at < line.size()) {
    const auto c = static_cast<unsigned char>(line[at]);
    if (c == static_cast<unsigned char>(kEscape)) {
      if (at + 1 >= line.size()) break;
      const char kind = line[at + 1];
      // ESC, then intermediates (0x20-0x2f), then a final byte: "ESC ( B".
      std::size_t next = at + 1;
      while (next < line.size() && static_cast<unsigned char>(line[next]) >= 0x20 &&
             static_cast<unsigned char>(line[next]) <= 0x2f) {
        ++next;
      }
      at = next == at + 1 ? after_sequence(line, kind, at + 2) : next + 1;
    } else if (c == 0xc2 && at + 1 < line.size() && static_cast<unsigned char>(line[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(line[at + 1]) <= 0x9f) {
      // A C1 control in UTF-8; CSI, OSC and the other strings take their
      // parameters with them.
      const char kind = static_cast<char>(static_cast<unsigned char>(line[at + 1]) - 0x40);
      at = after_sequence(line, kind, at + 2);
    } else if (is_control(c)) {
      ++at;
    } else {
      plain.push_back(static_cast<char>(c));
      ++at;
    }
  }
  return plain;
}

}  // namespace vorn::desktop::shell
