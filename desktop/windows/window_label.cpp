/*
 * Checks window labels and derives a drift label from a tool id. Both walk UTF-8 text through one
 * helper, which hands a callback each character's bytes and whether it is allowed, so the check
 * and the replacement agree on what one character is.
 */
#include "desktop/windows/window_label.hpp"

#include <glib.h>

namespace vorn::desktop::windows {
namespace {

bool allowed(gunichar c) { return g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; }

// Calls `each(character, its bytes)` for every character; an invalid byte
// counts as one character that is not allowed.
template <typename Fn>
void for_each_character(std::string_view text, Fn each) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib gives -1 for invalid bytes and -2 for a sequence cut short; a single-byte step lets
    // decoding resume right after, and a NUL is refused likewise.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) {
      each(false, std::string_view(p, 1));
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    each(allowed(c), std::string_view(p, next - p));
    p = next;
  }
}

}  // namespace

bool valid_window_label(std::string_view label) {
  bool valid = !label.empty();
  for_each_character(label, [&](bool ok, std::string_view) { valid = valid && ok; });
  return valid;
}

std::string drift_window_label(std::string_view tool_id) {
  // The prefix is itself a valid label, so an empty id still gives one; "a b" gives "drift-a-b".
  std::string label = "drift-";
  for_each_character(tool_id, [&](bool ok, std::string_view bytes) {
    if (ok) {
      label += bytes;
    } else {
      label += '-';
    }
  });
  return label;
}

}  // namespace vorn::desktop::windows
