/*
 * Sets one string member of a JSONC root object by splicing text rather than parsing it.
 * jsonc_set_string_value first looks for the member with scan, a small state machine that knows
 * strings, comments and brace depth. A hit goes to replace_value, which swaps the string literal;
 * a miss goes to insert_member, which writes a new line after the first brace. Both build a fresh
 * string from the untouched slices around the new piece, and a text they cannot handle yields a
 * parse error instead of a result.
 */
#include "connectors/formats/jsonc_editor.hpp"

#include <cstdio>

namespace vorn::connectors::formats {
namespace {

constexpr const char* kSettingsPath = "<settings.json>";

bool is_jsonc_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_jsonc_space(text[i])) ++i;
  return i;
}

// The name goes in as it stands, without escaping, so a lookup compares it with the exact spelling
// in the text.
std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  out.append(name);
  out.push_back('"');
  return out;
}

core::CoreError parse_error(std::string message) { return core::CoreError::config_parse(kSettingsPath, std::move(message)); }

// Walks the text outside strings and comments and returns the index of the
// first double quote or opening brace for which `stop(index, depth)` holds.
// Braces count depth; square brackets do not.
template <class Stop>
std::optional<std::size_t> scan(std::string_view text, Stop stop) {
  enum class State { Normal, String, LineComment, BlockComment };
  State state = State::Normal;
  std::ptrdiff_t depth = 0;
  const auto next_is = [&](std::size_t i, char c) { return i + 1 < text.size() && text[i + 1] == c; };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (state) {
      case State::Normal:
        // The caller's test runs before the brace is counted, so the root brace is seen at depth 0
        // and the quotes of its members at depth 1.
        if ((c == '"' || c == '{') && stop(i, depth)) return i;
        if (c == '"') {
          state = State::String;
        } else if (c == '/' && next_is(i, '*')) {
          state = State::BlockComment;
          ++i;
        } else if (c == '/' && next_is(i, '/')) {
          state = State::LineComment;
          ++i;
        } else if (c == '{') {
          ++depth;
        } else if (c == '}') {
          --depth;
        }
        ++i;
        break;
      case State::String:
        if (c == '\\') {
          // Skips the escaped character so that `\"` does not end the string; an index past the
          // end just stops the loop.
          i += 2;
          continue;
        }
        if (c == '"') state = State::Normal;
        ++i;
        break;
      case State::LineComment:
        if (c == '\n') state = State::Normal;
        ++i;
        break;
      case State::BlockComment:
        if (c == '*' && next_is(i, '/')) {
          state = State::Normal;
          ++i;
        }
        ++i;
        break;
    }
  }
  return std::nullopt;
}

// True when nothing but white space and comments stands between `i` and the
// next "}" (or the end of the text).
bool only_closing_brace_follows(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    if (is_jsonc_space(text[i])) {
      ++i;
    } else if (text.substr(i).starts_with("//")) {
      // Without a line feed this is npos, which ends the loop and counts as nothing following.
      i = text.find('\n', i);
    } else if (text.substr(i).starts_with("/*")) {
      i = text.find("*/", i + 2);
      if (i != std::string_view::npos) i += 2;
    } else {
      return text[i] == '}';
    }
  }
  return true;
}

core::Result<std::string> replace_value(std::string_view text, std::string_view name, std::size_t key_at,
                                        std::string_view value) {
  // The 2 covers the quotes around the name, so the search for the colon starts right behind the
  // closing quote.
  std::size_t i = skip_space(text, key_at + name.size() + 2);
  if (i >= text.size() || text[i] != ':') return core::fail(parse_error("expected ':' after " + quoted(name)));
  const std::size_t open = skip_space(text, i + 1);
  if (open >= text.size() || text[open] != '"') {
    return core::fail(parse_error("expected string value for " + quoted(name)));
  }
  // The loop steps two bytes over a backslash and what it escapes, so an old value `a\"b` is taken
  // whole and not cut at its inner quote.
  std::size_t close = open + 1;
  while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
  if (close >= text.size()) return core::fail(parse_error("unterminated string value for " + quoted(name)));

  const std::string escaped = jsonc_escape_string(value);
  std::string out;
  out.reserve(text.size() + escaped.size());
  out.append(text.substr(0, open));
  out.push_back('"');
  out.append(escaped);
  out.push_back('"');
  out.append(text.substr(close + 1));
  return out;
}

core::Result<std::string> insert_member(std::string_view text, std::string_view name, std::string_view value) {
  const auto brace = scan(text, [&](std::size_t i, std::ptrdiff_t) { return text[i] == '{'; });
  if (!brace) return core::fail(parse_error("no root '{' found in JSONC document"));
  const std::size_t after = *brace + 1;

  // With name a and value b, `{}` becomes `{`, a line break and `  "a": "b"}`; if the object
  // already has a member, a comma follows the new one.
  std::string member = "\n  " + quoted(name) + ": \"" + jsonc_escape_string(value) + "\"";
  // A comma before the closing brace of an otherwise empty object would make
  // the file unreadable to strict JSON readers that share it.
  if (!only_closing_brace_follows(text, after)) member.push_back(',');

  std::string out;
  out.reserve(text.size() + member.size());
  out.append(text.substr(0, after));
  out.append(member);
  out.append(text.substr(after));
  return out;
}

}  // namespace

std::string jsonc_escape_string(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default:
        // The cast keeps bytes of 0x80 and above, which are negative where char is signed, out of
        // this branch, so UTF-8 sequences are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[7];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out.append(buf);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::optional<std::size_t> jsonc_find_top_level_key(std::string_view text, std::string_view name) {
  const std::string needle = quoted(name);
  return scan(text, [&](std::size_t i, std::ptrdiff_t depth) {
    // The needle includes the closing quote, so a search for `tab` does not match `"tabSize"`.
    return text[i] == '"' && depth == 1 && text.substr(i).starts_with(needle);
  });
}

core::Result<std::string> jsonc_set_string_value(std::string_view text, std::string_view name,
                                                 std::string_view value) {
  if (const auto key_at = jsonc_find_top_level_key(text, name)) return replace_value(text, name, *key_at, value);
  if (text.empty()) return core::fail(parse_error("no root '{' found in JSONC document"));
  return insert_member(text, name, value);
}

}  // namespace vorn::connectors::formats
