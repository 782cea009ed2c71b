/*
 * Handles Zed's settings text in two separate ways. One turns it into strict JSON by copying it
 * twice, first without comments and then without trailing commas. The other finds byte positions
 * in the unchanged text, walking down from the root object through language_models and openai to
 * api_url, so that an editor can splice there. Both step over strings and comments whole, so a
 * brace, comma or slash inside them is not taken for structure. No state is kept between calls,
 * and positions found in a text do not fit its stripped copy.
 */
#include "connectors/formats/zed_settings_scanner.hpp"

#include <algorithm>

namespace vorn::connectors::formats {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t i, std::size_t to) {
  while (i < to && is_json_space(text[i])) ++i;
  return i;
}

// `i` must lie inside the text, because text[i] is read before any bound is checked. The second
// test covers a text that ends in a single "/".
bool line_comment_at(std::string_view text, std::size_t i) {
  return text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/';
}

bool block_comment_at(std::string_view text, std::size_t i) {
  return text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*';
}

// Just after the comment that starts at `i`: at the line feed that ends a line
// comment, after the "*/" of a block comment, or at the end of the text.
std::size_t comment_end(std::string_view text, std::size_t i) {
  // Without a line feed find returns npos, the largest value, and min turns it into the text's
  // size.
  if (line_comment_at(text, i)) return std::min(text.find('\n', i + 2), text.size());
  const std::size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? text.size() : close + 2;
}

// Just after the closing quote of the string that starts at `open`; nothing
// when the string never closes.
std::optional<std::size_t> string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size();) {
    // A backslash takes the next byte with it, so an escaped quote does not close the string. When
    // it is the last byte, i passes the size and the loop ends with nothing.
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto blank_out = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) out.push_back(text[k] == '\n' ? '\n' : ' ');
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      // A string that never closes is copied through to the end, so the strict reader still gets
      // to see it.
      const std::size_t end = string_end(text, i).value_or(text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (line_comment_at(text, i)) {
      // This stops on the line feed, which the next turn copies, so the lines below keep their
      // numbers.
      i = comment_end(text, i);
    } else if (block_comment_at(text, i)) {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) {
        // Unterminated: blank up to the next-to-last byte, drop the last.
        blank_out(i + 2, text.size() - 1);
        i = text.size();
      } else {
        blank_out(i + 2, close);
        out.append("  ");
        i = close + 2;
      }
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string strip_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // The escaped byte is copied together with its backslash, otherwise an escaped quote would
      // flip in_string and commas inside the string could be dropped.
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ']' || c == '}') {
      // Looks back through what was already written, past white space, for a comma. Only that
      // comma is erased, so "[1,\n]" becomes "[1\n]" and the line count stays.
      std::size_t j = out.size();
      while (j > 0 && is_json_space(out[j - 1])) --j;
      if (j > 0 && out[j - 1] == ',') out.erase(j - 1, 1);
    }
    out.push_back(c);
  }
  return out;
}

// Adds the quotes and escapes nothing, since the result is compared with raw bytes of the text.
std::string json_quoted(std::string_view name) {
  std::string out = "\"";
  out.append(name);
  out.push_back('"');
  return out;
}

}  // namespace

// Comments must go first: a comma followed by a comment and then "]" is seen as trailing only once
// the comment has become white space.
std::string jsonc_to_json(std::string_view text) { return strip_trailing_commas(strip_comments(text)); }

std::optional<std::size_t> find_matching_brace(std::string_view text, std::size_t open) {
  if (open >= text.size() || text[open] != '{') return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      const auto end = string_end(text, i);
      if (!end) return std::nullopt;
      i = *end;
      continue;
    }
    if (line_comment_at(text, i) || block_comment_at(text, i)) {
      i = comment_end(text, i);
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // Depth is 1 after the opening brace itself. In {"a":{}} the brace at 5 raises it to 2, the
      // one at 6 lowers it to 1, and the one at 7 is returned.
      if (depth == 1) return i;
      --depth;
    }
    ++i;
  }
  return std::nullopt;
}

// `from` belongs just after the container's opening brace, so that depth 0 means its own members;
// started on the brace, the search would see them at depth 1 and skip them.
std::optional<std::size_t> find_member_key(std::string_view text, std::size_t from, std::size_t to,
                                           std::string_view name) {
  to = std::min(to, text.size());
  const std::string needle = json_quoted(name);
  std::size_t depth = 0;
  for (std::size_t i = from; i < to;) {
    const char c = text[i];
    if (c == '"') {
      const auto end = string_end(text, i);
      if (!end) return std::nullopt;
      if (depth == 0 && *end <= to && text.substr(i, *end - i) == needle) {
        // The colon tells a key from a string value with the same text, as in "x": "openai".
        const std::size_t colon = skip_space(text, *end, to);
        if (colon < to && text[colon] == ':') return i;
      }
      i = *end;
      continue;
    }
    if (line_comment_at(text, i) || block_comment_at(text, i)) {
      i = comment_end(text, i);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return std::nullopt;
      --depth;
    }
    ++i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_member_object(std::string_view text, std::size_t from, std::size_t to,
                                              std::string_view name) {
  const auto key = find_member_key(text, from, to, name);
  if (!key) return std::nullopt;
  to = std::min(to, text.size());
  // The key's end is its name plus two quotes, so for "openai" the search for the colon starts 8
  // bytes after the opening quote.
  std::size_t i = skip_space(text, *key + name.size() + 2, to);
  if (i >= to || text[i] != ':') return std::nullopt;
  i = skip_space(text, i + 1, to);
  if (i < to && text[i] == '{') return i;
  return std::nullopt;
}

std::size_t skip_space_and_comments(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    if (is_json_space(text[i])) {
      ++i;
    } else if (line_comment_at(text, i) || block_comment_at(text, i)) {
      i = comment_end(text, i);
    } else {
      return i;
    }
  }
  return text.size();
}

std::optional<TextSpan> find_openai_object(std::string_view text) {
  const std::size_t root = skip_space_and_comments(text, 0);
  if (root >= text.size() || text[root] != '{') return std::nullopt;

  const auto models = find_member_object(text, root + 1, text.size(), "language_models");
  if (!models) return std::nullopt;
  const auto models_close = find_matching_brace(text, *models);
  if (!models_close) return std::nullopt;
  // The search is limited to the body of language_models, so an "openai" member elsewhere in the
  // document is not picked up.
  const auto openai = find_member_object(text, *models + 1, *models_close, "openai");
  if (!openai) return std::nullopt;
  const auto openai_close = find_matching_brace(text, *openai);
  if (!openai_close) return std::nullopt;
  return TextSpan{*openai + 1, *openai_close};
}

std::optional<TextSpan> find_api_url_string(std::string_view text, std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  constexpr std::string_view kName = "api_url";
  const auto key = find_member_key(text, begin, end, kName);
  if (!key) return std::nullopt;
  std::size_t i = skip_space(text, *key + kName.size() + 2, end);
  if (i >= end || text[i] != ':') return std::nullopt;
  const std::size_t open = skip_space(text, i + 1, end);
  if (open >= end || text[open] != '"') return std::nullopt;
  for (std::size_t k = open + 1; k < end;) {
    if (text[k] == '\\') {
      k += 2;
    } else if (text[k] == '"') {
      // The span starts on the opening quote and ends one past the closing one, so a replacement
      // has to bring its own quotes.
      return TextSpan{open, k + 1};
    } else {
      ++k;
    }
  }
  return std::nullopt;
}

}  // namespace vorn::connectors::formats
