#include "daemon/proxy/top_level_member.hpp"

#include "core/json_reader.hpp"
#include "core/json_tokens.hpp"

namespace vorn::daemon {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Taken before a document as nlohmann's reader takes it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t at) {
  while (at < s.size() && is_space(s[at])) ++at;
  return at;
}

// Just past the string whose opening quote is at `at`.
std::size_t string_end(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  while (i < s.size()) {
    i += core::json_plain_run(s.substr(i));
    if (i >= s.size()) break;
    if (s[i] == '"') return i + 1;
    // The byte after a backslash never ends the string.
    i += s[i] == '\\' ? 2 : 1;
  }
  return kNone;
}

// Just past the value that starts at `at`.
std::size_t value_end(std::string_view s, std::size_t at) {
  if (at >= s.size()) return kNone;
  if (s[at] == '"') return string_end(s, at);
  if (s[at] != '{' && s[at] != '[') {
    // A number or a word runs to the next separator.
    while (at < s.size() && !is_space(s[at]) && s[at] != ',' && s[at] != '}' && s[at] != ']') ++at;
    return at;
  }
  std::size_t depth = 0;
  for (std::size_t i = at; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      i = string_end(s, i);
      if (i == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return kNone;
}

// Whether the member name written as `quoted` (its quotes included) reads
// as `name`.
bool names(std::string_view quoted, std::string_view name) {
  const std::string_view written = quoted.substr(1, quoted.size() - 2);
  if (written.find('\\') == std::string_view::npos) return written == name;
  // Escapes in a name are rare: the project's reader decodes them.
  const auto read = core::parse_json(quoted);
  return read && read->is_string() && read->get_ref<const std::string&>() == name;
}

}  // namespace

std::optional<JsonSpan> top_level_member(std::string_view document, std::string_view name) {
  std::size_t i = skip_space(document, document.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
  if (i >= document.size() || document[i] != '{') return std::nullopt;
  std::optional<JsonSpan> found;
  i = skip_space(document, i + 1);
  while (i < document.size() && document[i] == '"') {
    const std::size_t name_end = string_end(document, i);
    if (name_end == kNone) return std::nullopt;
    const std::string_view quoted = document.substr(i, name_end - i);
    i = skip_space(document, name_end);
    if (i >= document.size() || document[i] != ':') return std::nullopt;
    i = skip_space(document, i + 1);
    const std::size_t end = value_end(document, i);
    if (end == kNone || end == i) return std::nullopt;
    if (names(quoted, name)) found = JsonSpan{i, end};
    i = skip_space(document, end);
    if (i < document.size() && document[i] == '}') return found;
    if (i >= document.size() || document[i] != ',') return std::nullopt;
    i = skip_space(document, i + 1);
  }
  return std::nullopt;
}

}  // namespace vorn::daemon
