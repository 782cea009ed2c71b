/*
 * Turns TOML text into a flat list of statements grouped into sections, and answers questions
 * about where things stand in that list. A scanner with one cursor reads each line, or each
 * key-value that spans several, as one statement, so the statements cover the text end to end
 * without gaps. Section 0 is the root, and each header opens a new section whose range runs from
 * `first` up to but not including `last`. The lookups scan these lists in document order and
 * return `toml_npos` when they find nothing.
 */
#include "connectors/formats/toml_layout.hpp"

#include <algorithm>

#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {

// Compares whole keys, so `a.b` starts with `a` but `ab` does not. A path starts with itself, and
// an empty prefix fits every path.
bool toml_path_starts_with(const TomlPath& path, const TomlPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Meant for key-value statements, whose key is relative to their section. A header's key is
// already the full path, so it would come out doubled here.
TomlPath TomlLayout::full_path(const TomlStatement& statement) const {
  TomlPath path = sections[statement.section].path;
  path.insert(path.end(), statement.key.begin(), statement.key.end());
  return path;
}

std::size_t TomlLayout::find_header(const TomlPath& path) const {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind == TomlLineKind::Table && statements[i].key == path) return i;
  }
  return toml_npos;
}

// Needs the exact path: `a.b = 1` in the root is found as `a.b`, not as `a`. Entries of an array
// of tables share one path, so the first entry holding the key wins.
std::size_t TomlLayout::find_key_value(const TomlPath& path) const {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind == TomlLineKind::KeyValue && full_path(statements[i]) == path) return i;
  }
  return toml_npos;
}

std::size_t TomlLayout::last_key_value(std::size_t section) const {
  const TomlSection& sec = sections[section];
  // `i` stays one past the statement being tested, so the unsigned index cannot wrap below zero
  // when the root section starts at 0.
  for (std::size_t i = sec.last; i > sec.first; --i) {
    if (statements[i - 1].kind == TomlLineKind::KeyValue) return i - 1;
  }
  return toml_npos;
}

std::size_t TomlLayout::last_dotted_definition(const TomlPath& table) const {
  std::size_t found = toml_npos;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& s = statements[i];
    // Skips sections at or below `table`, leaving only keys that spell out part of the table's
    // path themselves. For `a.b`, the line `b.c = 1` under `[a]` counts (section length 1 < 2),
    // while `c = 1` under `[a.b]` does not.
    if (s.kind != TomlLineKind::KeyValue || sections[s.section].path.size() >= table.size()) continue;
    if (toml_path_starts_with(full_path(s), table)) found = i;
  }
  return found;
}

// Never tests the statement at `index` itself. A blank line ends the run, which is what separates
// detached comments from attached ones.
std::size_t TomlLayout::attached_start(std::size_t index) const {
  while (index > 0 && statements[index - 1].kind == TomlLineKind::Comment) --index;
  return index;
}

std::size_t TomlLayout::content_stop(std::size_t section) const {
  const TomlSection& sec = sections[section];
  std::size_t stop = sec.last;
  // `stop` is the next header here, and the comments right above it belong to that header. With a
  // key at 5, a blank at 6, a comment at 7 and the next header at 8, `stop` goes from 8 to 7 and
  // then to 6. The last section has no following header, so it keeps its closing comments.
  if (stop < statements.size()) stop = attached_start(stop);
  while (stop > sec.first && statements[stop - 1].kind == TomlLineKind::Blank) --stop;
  return stop;
}

std::vector<std::size_t> TomlLayout::group(const TomlPath& path) const {
  std::vector<std::size_t> found;
  // Starts at 1 to leave out the root. The sections found need not be adjacent, since TOML lets
  // unrelated tables stand between them.
  for (std::size_t s = 1; s < sections.size(); ++s) {
    if (toml_path_starts_with(sections[s].path, path)) found.push_back(s);
  }
  return found;
}

std::size_t TomlLayout::array_entry_section(const TomlPath& array, std::size_t index) const {
  for (std::size_t s = 1; s < sections.size(); ++s) {
    if (!sections[s].array || sections[s].path != array) continue;
    // Counts down only on entries of this array, because other sections hit the `continue` first.
    // An index past the last entry falls through to `toml_npos`.
    if (index-- == 0) return s;
  }
  return toml_npos;
}

std::size_t TomlLayout::entry_sub_section(std::size_t section) const {
  const TomlPath& array = sections[section].path;
  for (std::size_t s = section + 1; s < sections.size(); ++s) {
    const TomlSection& sec = sections[s];
    // The next entry of the same array ends the search, since sub-tables after it belong to that
    // entry. In `[[a]]`, `[a.b]`, `[[a]]`, `[a.c]`, the first entry yields `[a.b]` and the second
    // `[a.c]`.
    if (sec.array && sec.path == array) break;
    if (sec.path.size() > array.size() && toml_path_starts_with(sec.path, array)) return s;
  }
  return toml_npos;
}

bool TomlLayout::is_array_of_tables(const TomlPath& path) const {
  return std::any_of(sections.begin(), sections.end(), [&](const TomlSection& s) { return s.array && s.path == path; });
}

// Counts explicit definitions only. With just `[a.b]` in the text, `a` is not defined here, and
// `[[a]]` headers do not count either.
bool TomlLayout::defines(const TomlPath& path) const {
  return find_header(path) != toml_npos || find_key_value(path) != toml_npos;
}

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Walks a validated document once. Every method returns false on something
// it does not expect, which for valid TOML means a gap in this scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<TomlLayout> run() {
    TomlLayout layout;
    layout.newline = detect_newline();
    layout.sections.push_back(TomlSection{});
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    while (!at_end()) {
      TomlStatement statement;
      // The first statement starts at 0 even when a byte order mark was skipped, so the mark stays
      // inside a statement's range.
      statement.begin = layout.statements.empty() ? 0 : pos_;
      if (!line(statement)) return std::nullopt;
      statement.end = pos_;
      if (statement.kind == TomlLineKind::Table || statement.kind == TomlLineKind::ArrayTable) {
        // Runs before the header is added to the list, so its index becomes both the old section's
        // exclusive end and the new section's `first`.
        layout.sections.back().last = layout.statements.size();
        TomlSection section;
        section.path = statement.key;
        section.array = statement.kind == TomlLineKind::ArrayTable;
        section.header = layout.statements.size();
        section.first = section.header;
        layout.sections.push_back(std::move(section));
      }
      // Set after the new section is pushed, so a header belongs to the section it opens.
      statement.section = layout.sections.size() - 1;
      layout.statements.push_back(std::move(statement));
    }
    layout.sections.back().last = layout.statements.size();
    return layout;
  }

 private:
  std::string detect_newline() const {
    const std::size_t lf = text_.find('\n');
    return lf != std::string_view::npos && lf > 0 && text_[lf - 1] == '\r' ? "\r\n" : "\n";
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Gives `'\0'` past the end, which matches no delimiter or bare key character, so most callers
  // need no bounds check of their own.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

  void skip_spaces() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }

  void skip_comment() {
    if (peek() != '#') return;
    while (!at_end() && !at_newline()) ++pos_;
  }

  bool take_newline() {
    if (peek() == '\n') {
      pos_ += 1;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      return true;
    }
    return false;
  }

  // Spacing, an optional comment, then a line break or the end of the text.
  bool end_of_line() {
    skip_spaces();
    skip_comment();
    return at_end() || take_newline();
  }

  // Inside arrays: spacing, comments and line breaks in any mix.
  void skip_array_space() {
    for (;;) {
      skip_spaces();
      skip_comment();
      if (!take_newline()) return;
    }
  }

  bool line(TomlStatement& statement) {
    skip_spaces();
    // Spaces at the end of the text without a line break also form a blank statement, which is why
    // the result of `take_newline` is not checked.
    if (at_end() || at_newline()) {
      statement.kind = TomlLineKind::Blank;
      take_newline();
      return true;
    }
    if (peek() == '#') {
      statement.kind = TomlLineKind::Comment;
      return end_of_line();
    }
    if (peek() == '[') return header(statement);
    return key_value(statement);
  }

  bool header(TomlStatement& statement) {
    const bool array = peek(1) == '[';
    statement.kind = array ? TomlLineKind::ArrayTable : TomlLineKind::Table;
    pos_ += array ? 2 : 1;
    auto path = dotted_key();
    if (!path) return false;
    statement.key = std::move(*path);
    skip_spaces();
    if (!looking_at(array ? "]]" : "]")) return false;
    pos_ += array ? 2 : 1;
    // Marks the offset just past the closing brackets, ahead of any trailing spacing or comment.
    statement.header_end = pos_;
    return end_of_line();
  }

  bool key_value(TomlStatement& statement) {
    statement.kind = TomlLineKind::KeyValue;
    auto key = dotted_key();
    if (!key) return false;
    statement.key = std::move(*key);
    skip_spaces();
    if (peek() != '=') return false;
    ++pos_;
    skip_spaces();
    statement.value_begin = pos_;
    if (!value()) return false;
    statement.value_end = pos_;
    // Only scalars can end in spacing. In `a = 1  # x` the scalar runs from 4 to 7, where the `#`
    // stands, and `value_end` is drawn back to 5; the cursor stays at 7.
    while (statement.value_end > statement.value_begin &&
           (text_[statement.value_end - 1] == ' ' || text_[statement.value_end - 1] == '\t')) {
      --statement.value_end;
    }
    return end_of_line();
  }

  // Dots split only between keys, never inside quotes: `a . "b.c"` gives the two keys `a` and
  // `b.c`.
  std::optional<TomlPath> dotted_key() {
    TomlPath path;
    for (;;) {
      skip_spaces();
      auto key = simple_key();
      if (!key) return std::nullopt;
      path.push_back(std::move(*key));
      skip_spaces();
      if (peek() != '.') return path;
      ++pos_;
    }
  }

  // Quotes and escapes are resolved, so `"a"` and `a` compare equal in path lookups. A quoted key
  // may be empty, a bare one may not.
  std::optional<std::string> simple_key() {
    if (peek() == '"') return basic_string();
    if (peek() == '\'') return literal_string();
    const std::size_t start = pos_;
    while (is_bare_key_char(peek())) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> basic_string() {
    std::string out;
    ++pos_;
    for (;;) {
      if (at_end() || at_newline()) return std::nullopt;
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!escape(out)) return std::nullopt;
    }
  }

  bool escape(std::string& out) {
    const char c = peek();
    ++pos_;
    switch (c) {
      case 'b': out += '\b'; return true;
      case 't': out += '\t'; return true;
      case 'n': out += '\n'; return true;
      case 'f': out += '\f'; return true;
      case 'r': out += '\r'; return true;
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case 'u': return unicode_escape(out, 4);
      case 'U': return unicode_escape(out, 8);
      default: return false;
    }
  }

  bool unicode_escape(std::string& out, int digits) {
    char32_t cp = 0;
    for (int i = 0; i < digits; ++i) {
      const int d = core::hex_digit_value(peek());
      if (d < 0) return false;
      cp = cp * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    core::append_utf8(out, cp);
    return true;
  }

  std::optional<std::string> literal_string() {
    ++pos_;
    const std::size_t start = pos_;
    while (!at_end() && peek() != '\'' && !at_newline()) ++pos_;
    if (peek() != '\'') return std::nullopt;
    std::string out(text_.substr(start, pos_ - start));
    ++pos_;
    return out;
  }

  bool value() {
    // The triple quotes must be tested first; otherwise `"""` would be read as an empty string
    // followed by a stray quote.
    if (looking_at("\"\"\"")) return multi_line_string('"', true);
    if (looking_at("'''")) return multi_line_string('\'', false);
    if (peek() == '"') return basic_string().has_value();
    if (peek() == '\'') return literal_string().has_value();
    if (peek() == '[') return array();
    if (peek() == '{') return inline_table();
    return scalar();
  }

  // Numbers, booleans and dates (which may hold one space): everything up
  // to the next delimiter; the caller trims trailing spacing.
  bool scalar() {
    const std::size_t start = pos_;
    while (!at_end()) {
      const char c = peek();
      if (c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' || c == '\r') break;
      ++pos_;
    }
    return pos_ > start;
  }

  // A closing delimiter may be followed by one or two more quotes that
  // belong to the content.
  bool multi_line_string(char quote, bool escapes) {
    const std::string delimiter(3, quote);
    pos_ += 3;
    for (;;) {
      if (at_end()) return false;
      if (escapes && peek() == '\\') {
        // Steps over the escaped byte too, so `\"` cannot help close the string. This may carry
        // the cursor past the end, which `at_end` catches with `>=`.
        pos_ += 2;
        continue;
      }
      if (looking_at(delimiter)) {
        pos_ += 3;
        // A string closing with five quotes has two as content: three are taken above, two here.
        // Left unread, they would make `end_of_line` fail.
        for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++pos_;
        return true;
      }
      ++pos_;
    }
  }

  bool array() {
    ++pos_;
    for (;;) {
      skip_array_space();
      // Tested at the top of each round, so both `[]` and a comma before the bracket, as in `[1,
      // 2,]`, are accepted.
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (!value()) return false;
      skip_array_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ']') return false;
      ++pos_;
      return true;
    }
  }

  bool inline_table() {
    ++pos_;
    // Only spaces and tabs are skipped between the parts, so a line break there fails the scan,
    // though an array held as a value may still span lines. `{}` is handled before the loop, so a
    // comma must be followed by another key.
    skip_spaces();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      if (!dotted_key()) return false;
      skip_spaces();
      if (peek() != '=') return false;
      ++pos_;
      skip_spaces();
      if (!value()) return false;
      skip_spaces();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') return false;
      ++pos_;
      return true;
    }
  }

  std::string_view text_;
  // Shared by all methods, which leave it just past what they read. Nothing rewinds it after a
  // failure, so a `false` must end the whole scan.
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<TomlLayout> scan_toml_layout(std::string_view text) { return Scanner(text).run(); }

}  // namespace vorn::connectors::formats
