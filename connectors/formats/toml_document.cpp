/*
 * Edits a TOML text in place while keeping the comments and spacing around each edit. A
 * TomlDocument holds three views of one state: the text, the layout (byte ranges of statements and
 * sections) and the parsed values. Each edit checks its path with kind, builds the value tree it
 * expects, changes the text in a Draft copy, and hands both to commit, which reads the new text
 * back against the expected tree before it replaces the three members together. An edit that fails
 * on the way leaves the document as it was.
 */
#include "connectors/formats/toml_document.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "connectors/formats/toml_tree.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {

using core::fail;

namespace {

using Line = TomlLineKind;

bool is_header(const TomlStatement& s) { return s.kind == Line::Table || s.kind == Line::ArrayTable; }
bool is_content(const TomlStatement& s) { return is_header(s) || s.kind == Line::KeyValue; }

std::size_t bom_length(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

// The path must not be empty; callers rule out the root before they ask for a parent.
TomlPath parent_of(const TomlPath& path) { return TomlPath(path.begin(), path.end() - 1); }
TomlPath prefix_of(const TomlPath& path, std::size_t length) { return TomlPath(path.begin(), path.begin() + length); }

// The text being edited and where its statements stand.
struct Draft {
  // A change to the text makes the offsets in the layout stale, so rescan must run before the
  // layout is used for another edit.
  std::string text;
  TomlLayout layout;

  const std::vector<TomlStatement>& statements() const { return layout.statements; }
  const std::string& newline() const { return layout.newline; }

  bool rescan() {
    auto scanned = scan_toml_layout(text);
    // On failure the old layout stays beside the changed text, so the caller has to give the draft
    // up.
    if (!scanned) return false;
    layout = std::move(*scanned);
    return true;
  }
};

// ---- where things stand ----------------------------------------------------

std::size_t stop_byte(const Draft& d, std::size_t stop) {
  // `stop` is an exclusive statement index, so the position is the end of the statement before it;
  // at 0 that is the start of the text, behind a byte order mark.
  return stop == 0 ? bom_length(d.text) : d.statements()[stop - 1].end;
}

std::size_t start_byte(const Draft& d, std::size_t index) {
  // The maximum keeps an insertion or removal at the first statement from landing in front of a
  // byte order mark or cutting into it.
  return std::max(bom_length(d.text), d.statements()[index].begin);
}

// A new section for `path` goes after the last section of the nearest group
// that has one (its own, then its parents'), else at the end.
std::size_t position_after_group(const Draft& d, const TomlPath& path) {
  // For a.b.c this tries the groups of a.b.c, a.b and a in turn; the empty root path is not tried,
  // which leaves the end of the text.
  for (std::size_t length = path.size(); length > 0; --length) {
    const auto group = d.layout.group(prefix_of(path, length));
    if (!group.empty()) return stop_byte(d, d.layout.content_stop(group.back()));
  }
  return d.text.size();
}

// A header for a table that so far only held sub-tables goes in front of the
// first of them.
std::size_t position_for_table(const Draft& d, const TomlPath& table) {
  const auto group = d.layout.group(table);
  if (group.empty()) return position_after_group(d, table);
  return start_byte(d, d.layout.attached_start(d.layout.sections[group.front()].header));
}

bool preceded_by_content(const Draft& d, std::size_t pos) {
  for (const TomlStatement& s : d.statements()) {
    // Statements stand in text order, so the first one that ends beyond the position closes the
    // search.
    if (s.end > pos) break;
    if (is_content(s)) return true;
  }
  return false;
}

const TomlStatement* statement_ending_at(const Draft& d, std::size_t pos) {
  for (const TomlStatement& s : d.statements()) {
    if (s.end == pos) return &s;
  }
  return nullptr;
}

const TomlStatement* statement_from(const Draft& d, std::size_t pos) {
  for (const TomlStatement& s : d.statements()) {
    // At a statement boundary this is the statement that will directly follow the inserted text.
    if (s.end > pos) return &s;
  }
  return nullptr;
}

// ---- new text ----------------------------------------------------------------

std::string key_value_line(const TomlPath& key, const TomlValue& value, const std::string& newline) {
  return toml_dotted_key(key) + " = " + toml_value_text(value) + newline;
}

std::string entry_lines(const TomlEntry& entry, const std::string& newline) {
  std::string lines;
  for (const TomlKeyValue& kv : entry) lines += key_value_line({kv.key}, kv.value, newline);
  return lines;
}

std::string header_line(const TomlPath& path, bool array) {
  return (array ? "[[" : "[") + toml_dotted_key(path) + (array ? "]]" : "]");
}

// Text copied from another document, with its line breaks made ours and a
// final one when it had none.
std::string copied_text(std::string_view text, std::size_t begin, std::size_t end, const std::string& newline) {
  begin = std::max(begin, bom_length(text));
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    // Drops the carriage return of a CRLF pair and lets the line feed after it write the new
    // break: `a\r\nb` copied with a plain line feed becomes `a\nb\n`.
    if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      out += newline;
    } else {
      out += text[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += newline;
  return out;
}

// What follows a header's closing bracket on its line: spacing and a comment.
std::string_view header_trailer(std::string_view text, const TomlStatement& header) {
  std::size_t end = header.end;
  // Takes off the line feed first and then a carriage return before it, never going back past the
  // bracket: `[a] # x\r\n` gives ` # x`.
  if (end > header.header_end && text[end - 1] == '\n') --end;
  if (end > header.header_end && text[end - 1] == '\r') --end;
  return text.substr(header.header_end, end - header.header_end);
}

// Inserts whole lines at a line start, or at the end after a line break when
// the text ends without one.
void insert_lines(Draft& d, std::size_t pos, std::string lines) {
  // Without this break the first new line would be glued to an unfinished last line.
  if (pos == d.text.size() && !d.text.empty() && d.text.back() != '\n') lines.insert(0, d.newline());
  d.text.insert(pos, lines);
}

// Inserts a new section, set apart from its neighbours by empty lines.
void insert_section(Draft& d, std::size_t pos, const std::string& block) {
  const std::string& nl = d.newline();
  std::string out;
  // This break only ends an unfinished last line; the empty line that sets the section apart is
  // added separately below.
  if (pos == d.text.size() && !d.text.empty() && d.text.back() != '\n') out += nl;
  const TomlStatement* before = statement_ending_at(d, pos);
  // A text with no key or header before the position gets no empty line, and neither does a place
  // that already has one. Adding `[b]` after `[a]` and `x = 1` puts one empty line between `x = 1`
  // and `[b]`.
  if (preceded_by_content(d, pos) && (before == nullptr || before->kind != Line::Blank)) out += nl;
  out += block;
  const TomlStatement* after = statement_from(d, pos);
  if (after != nullptr && after->kind != Line::Blank) out += nl;
  d.text.insert(pos, out);
}

// New root keys go after the last root key; with none, above the first
// header and the comments attached to it, set apart from them.
void insert_root_lines(Draft& d, std::string lines) {
  const TomlLayout& layout = d.layout;
  // Section 0 is the root, which has no header; the sections with headers start at 1.
  const std::size_t last = layout.last_key_value(0);
  if (last != toml_npos) return insert_lines(d, layout.statements[last].end, std::move(lines));
  if (layout.sections.size() == 1) return insert_lines(d, d.text.size(), std::move(lines));
  const std::size_t attached = layout.attached_start(layout.sections[1].header);
  std::size_t first = attached;
  while (first > 0 && layout.statements[first - 1].kind == Line::Blank) --first;
  // Existing empty lines are left below the new keys as the separator, and one is added only when
  // there were none. Adding `k = 1` to a text that starts with `[a]` therefore gives the same
  // result as adding it to one with an empty line before `[a]`.
  if (first == attached) lines += d.newline();
  d.text.insert(start_byte(d, first), lines);
}

// Adds lines to the body of the table at `table`. `lines_for` gets the key
// prefix the lines need where they land (empty under the table's own header
// or in the root; the table's path below the section where the table is made
// by dotted keys) and answers none when the lines cannot stand there.
template <class LinesFor>
bool insert_in_table(Draft& d, const TomlPath& table, LinesFor lines_for) {
  // The layout still describes the text before the insertion, so a caller that goes on editing
  // must rescan first.
  const TomlLayout& layout = d.layout;
  if (table.empty()) {
    auto lines = lines_for(TomlPath{});
    if (!lines) return false;
    insert_root_lines(d, std::move(*lines));
    return true;
  }
  if (const std::size_t header = layout.find_header(table); header != toml_npos) {
    auto lines = lines_for(TomlPath{});
    if (!lines) return false;
    const std::size_t last = layout.last_key_value(layout.statements[header].section);
    // An empty body has no last key, so the lines then go straight below the header.
    insert_lines(d, layout.statements[last != toml_npos ? last : header].end, std::move(*lines));
    return true;
  }
  if (const std::size_t dotted = layout.last_dotted_definition(table); dotted != toml_npos) {
    const TomlStatement& s = layout.statements[dotted];
    const TomlPath& section = layout.sections[s.section].path;
    // Cuts the section's path off the front of the table's path. For table a.b made by `b.c = 1`
    // under `[a]`, the prefix is b, and a new key d is written as `b.d`.
    auto lines = lines_for(TomlPath(table.begin() + static_cast<std::ptrdiff_t>(section.size()), table.end()));
    if (!lines) return false;
    insert_lines(d, s.end, std::move(*lines));
    return true;
  }
  auto lines = lines_for(TomlPath{});
  if (!lines) return false;
  // The table has no header and no dotted key of its own here: it is either new or exists only
  // through its sub-tables, so it gets a header.
  insert_section(d, position_for_table(d, table), header_line(table, false) + d.newline() + *lines);
  return true;
}

// Removes statements [first, stop) and the empty lines the removal would
// leave doubled at the join or at the end.
bool remove_statements(Draft& d, std::size_t first, std::size_t stop) {
  const auto& st = d.statements();
  const std::size_t n = st.size();
  // With x, an empty line, `[b]`, an empty line and `[c]`, removing `[b]` also takes the empty
  // line after it, and one remains between x and `[c]`. When content stands directly before the
  // removed part, the following empty lines stay as the separator.
  if (first == 0 || st[first - 1].kind == Line::Blank) {
    while (stop < n && st[stop].kind == Line::Blank) ++stop;
  }
  // Nothing follows the removed part, so the empty lines before it would only trail at the end of
  // the text.
  if (stop == n) {
    while (first > 0 && st[first - 1].kind == Line::Blank) --first;
  }
  const std::size_t begin = start_byte(d, first);
  const std::size_t end = stop == n ? d.text.size() : st[stop].begin;
  d.text.erase(begin, end - begin);
  return d.rescan();
}

// The next run of statements that defines something at or below `path`: a
// section with its attached comments, or a key-value line in a parent's
// section with its attached comments.
std::optional<std::pair<std::size_t, std::size_t>> next_definition(const TomlLayout& layout, const TomlPath& path) {
  // Starts behind the root section. Sections go first because removing one takes its key lines
  // along, which leaves the second loop only lines written under a section above the path.
  for (std::size_t s = 1; s < layout.sections.size(); ++s) {
    if (!toml_path_starts_with(layout.sections[s].path, path)) continue;
    return std::pair{layout.attached_start(layout.sections[s].header), layout.content_stop(s)};
  }
  for (std::size_t i = 0; i < layout.statements.size(); ++i) {
    const TomlStatement& s = layout.statements[i];
    if (s.kind == Line::KeyValue && toml_path_starts_with(layout.full_path(s), path)) {
      // The indexes hold only until the next removal, so the caller rescans and asks again instead
      // of collecting all ranges at once.
      return std::pair{layout.attached_start(i), i + 1};
    }
  }
  return std::nullopt;
}

// ---- the values the edit must read back as ---------------------------------

void assign(toml::table& table, std::string_view key, const TomlValue& value) {
  std::visit([&](const auto& v) { table.insert_or_assign(key, v); }, value);
}

toml::table entry_table(const TomlEntry& entry) {
  toml::table table;
  for (const TomlKeyValue& kv : entry) assign(table, kv.key, kv.value);
  return table;
}

// Empty tables above (and at) `from` that no longer stand in the text vanish
// from what the text reads as.
void prune_vanished_tables(toml::table& expected, const TomlLayout& layout, const TomlPath& from) {
  // Works from the deepest table upwards, since a parent can become empty only once its child is
  // gone. If `a.b.c = 1` was the only line, removing it drops a.b and then a; with an `[a]` header
  // still in the text, a stays and the loop ends there.
  for (std::size_t length = from.size(); length > 0; --length) {
    const TomlPath path = prefix_of(from, length);
    toml::node* node = find_toml_node(expected, path);
    const toml::table* table = node != nullptr ? node->as_table() : nullptr;
    if (table == nullptr || !table->empty() || layout.defines(path)) return;
    find_toml_node(expected, parent_of(path))->as_table()->erase(path.back());
  }
}

bool valid_text(std::string_view text) { return core::is_valid_utf8(text); }

bool valid_value(const TomlValue& value) {
  // Only a string can carry invalid UTF-8; the other kinds of value pass.
  const auto* text = std::get_if<std::string>(&value);
  return text == nullptr || valid_text(*text);
}

bool valid_entry(const TomlEntry& entry) {
  return std::all_of(entry.begin(), entry.end(),
                     [](const TomlKeyValue& kv) { return valid_text(kv.key) && valid_value(kv.value); });
}

std::string quoted(const TomlPath& path) { return "`" + toml_dotted_key(path) + "`"; }

}  // namespace

// ---- the document ------------------------------------------------------------

TomlDocument::TomlDocument(std::filesystem::path path) : path_(std::move(path)), layout_(*scan_toml_layout("")) {}

core::Result<TomlDocument> TomlDocument::parse(std::string_view text, std::filesystem::path path) {
  // The value parser runs first because it supplies the message for a syntax error; the layout
  // scan only answers whether it succeeded.
  auto values = parse_toml_tree(text);
  if (!values) return fail(core::CoreError::config_parse(std::move(path), std::move(values.error())));
  auto layout = scan_toml_layout(text);
  if (!layout) return fail(core::CoreError::config_parse(std::move(path), "unsupported TOML layout"));
  TomlDocument document(std::move(path));
  // Text, layout and values must describe the same bytes, because the layout's offsets index
  // straight into the text.
  document.text_ = text;
  document.layout_ = std::move(*layout);
  document.values_ = std::move(*values);
  return document;
}

core::CoreError TomlDocument::error(std::string message) const {
  return core::CoreError::config_parse(path_, std::move(message));
}

TomlKind TomlDocument::kind(const TomlPath& path) const {
  const toml::node* node = &values_;
  bool in_inline_value = false;
  for (const std::string& key : path) {
    const toml::table* table = node->as_table();
    if (table == nullptr) return TomlKind::Absent;
    // Once the walk passes through an inline table, everything below it is part of that one value.
    // For `a = { b = { c = 1 } }`, a.b is therefore an inline table and has no lines of its own to
    // edit.
    in_inline_value = in_inline_value || table->is_inline();
    node = table->get(key);
    if (node == nullptr) return TomlKind::Absent;
  }
  if (const toml::table* table = node->as_table()) {
    return in_inline_value || table->is_inline() ? TomlKind::InlineTable : TomlKind::Table;
  }
  if (node->is_array()) {
    // `[[a]]` sections and `a = [{ x = 1 }]` both read as an array holding tables, so only the
    // layout can tell which way it was written.
    return !in_inline_value && layout_.is_array_of_tables(path) ? TomlKind::ArrayOfTables : TomlKind::Array;
  }
  return TomlKind::Value;
}

std::optional<std::string> TomlDocument::get_string(const TomlPath& path) const {
  const toml::node* node = find_toml_node(values_, path);
  // Absent and of another type give the same answer; no value is converted to text.
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

std::optional<std::int64_t> TomlDocument::get_integer(const TomlPath& path) const {
  const toml::node* node = find_toml_node(values_, path);
  if (node == nullptr || !node->is_integer()) return std::nullopt;
  return node->as_integer()->get();
}

std::optional<std::size_t> TomlDocument::find_array_entry(const TomlPath& array, std::string_view key,
                                                          std::string_view value) const {
  const toml::node* node = find_toml_node(values_, array);
  const toml::array* entries = node != nullptr ? node->as_array() : nullptr;
  if (entries == nullptr) return std::nullopt;
  // The first match wins, and entries that are not tables still count, so the index is a position
  // in the whole array. An array written inline is searched too, although replace_array_entry
  // accepts only `[[...]]` sections.
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const toml::table* entry = entries->get(i)->as_table();
    const toml::node* field = entry != nullptr ? entry->get(key) : nullptr;
    if (field != nullptr && field->is_string() && field->as_string()->get() == value) return i;
  }
  return std::nullopt;
}

core::Status TomlDocument::require_table_path(const TomlPath& path) const {
  for (std::size_t length = 1; length <= path.size(); ++length) {
    const TomlPath prefix = prefix_of(path, length);
    const TomlKind k = kind(prefix);
    // Nothing can exist below an absent prefix, so the rest of the path is free to be created.
    if (k == TomlKind::Absent) return {};
    if (k != TomlKind::Table) return fail(error(quoted(prefix) + " is not a table"));
  }
  return {};
}

core::Status TomlDocument::set(const TomlPath& table, std::string_view key, const TomlValue& value) {
  TomlPath full = table;
  full.emplace_back(key);
  if (!valid_text(key) || !valid_value(value)) return fail(error(quoted(full) + ": text is not UTF-8"));
  if (auto ok = require_table_path(table); !ok) return ok;
  const TomlKind existing = kind(full);
  if (existing == TomlKind::Table || existing == TomlKind::ArrayOfTables) {
    return fail(error(quoted(full) + " is a table, not a value"));
  }

  // The expected tree is a copy, made apart from the text edit, so that commit can compare two
  // independent results.
  toml::table expected = values_;
  assign(*ensure_toml_table(expected, table), key, value);

  Draft d{text_, layout_};
  if (existing != TomlKind::Absent) {
    const std::size_t at = layout_.find_key_value(full);
    if (at == toml_npos) return fail(error(quoted(full) + " is not written as a key-value line"));
    const TomlStatement& s = layout_.statements[at];
    // Replaces only the bytes of the value, which keeps the key's spelling and a trailing comment:
    // setting 2 in `k = 1 # n` gives `k = 2 # n`.
    d.text.replace(s.value_begin, s.value_end - s.value_begin, toml_value_text(value));
  } else {
    const std::string& nl = d.newline();
    // The result can be ignored because this callback always supplies lines, whatever the prefix.
    insert_in_table(d, table, [&](const TomlPath& prefix) -> std::optional<std::string> {
      TomlPath written = prefix;
      written.emplace_back(key);
      return key_value_line(written, value, nl);
    });
  }
  return commit(std::move(d.text), std::move(expected), full);
}

core::Status TomlDocument::make_implicit(const TomlPath& table) {
  const TomlKind k = kind(table);
  if (k == TomlKind::Absent || table.empty()) return {};
  if (k != TomlKind::Table) return fail(error(quoted(table) + " is not a table"));
  const std::size_t header = layout_.find_header(table);
  // A table with keys of its own needs its header to hold them, and one without a header is
  // implicit already; both count as success.
  if (header == toml_npos || layout_.last_key_value(layout_.statements[header].section) != toml_npos) return {};

  Draft d{text_, layout_};
  // Takes out the header statement alone, so comments above it stay in the text.
  if (!remove_statements(d, header, header + 1)) return fail(error("unsupported TOML layout"));
  // The values stay the same as long as sub-tables still imply the table; if it was empty, pruning
  // from its path lets it vanish from the expected tree as well.
  return commit(std::move(d.text), values_, table, table);
}

core::Status TomlDocument::remove(const TomlPath& path) {
  if (path.empty()) return fail(error("the root table cannot be removed"));
  // Removing what is not there succeeds without touching the text.
  if (kind(path) == TomlKind::Absent) return {};
  const TomlPath parent = parent_of(path);
  if (auto ok = require_table_path(parent); !ok) return ok;

  toml::table expected = values_;
  find_toml_node(expected, parent)->as_table()->erase(path.back());

  Draft d{text_, layout_};
  // One item can be spread over several places, such as `[a]` and a later `[a.b]`, so the search
  // repeats until nothing defines the path. Each round starts from the layout that
  // remove_statements has just rescanned.
  while (auto span = next_definition(d.layout, path)) {
    if (!remove_statements(d, span->first, span->second)) return fail(error("unsupported TOML layout"));
  }
  // Parents that existed only through the removed lines disappear from the text too, hence the
  // pruning from the parent.
  return commit(std::move(d.text), std::move(expected), path, parent);
}

core::Status TomlDocument::append_array_entry(const TomlPath& array, const TomlEntry& entry) {
  if (array.empty()) return fail(error("the root table is not an array of tables"));
  const TomlKind k = kind(array);
  if (k != TomlKind::Absent && k != TomlKind::ArrayOfTables) {
    return fail(error(quoted(array) + " is not an array of tables"));
  }
  if (auto ok = require_table_path(parent_of(array)); !ok) return ok;
  if (!valid_entry(entry)) return fail(error(quoted(array) + ": text is not UTF-8"));

  toml::table expected = values_;
  toml::table& parent = *ensure_toml_table(expected, parent_of(array));
  toml::node* node = parent.get(array.back());
  // A missing array starts out empty, so the first entry takes the same way as later ones.
  if (node == nullptr) node = &parent.insert_or_assign(array.back(), toml::array{}).first->second;
  node->as_array()->push_back(entry_table(entry));

  Draft d{text_, layout_};
  // The order of `[[...]]` sections is the order of the entries, so the new one has to stand
  // behind the existing group to match the push_back above.
  const std::size_t pos = position_after_group(d, array);
  insert_section(d, pos, header_line(array, true) + d.newline() + entry_lines(entry, d.newline()));
  return commit(std::move(d.text), std::move(expected), array);
}

core::Status TomlDocument::replace_array_entry(const TomlPath& array, std::size_t index, const TomlEntry& entry) {
  if (kind(array) != TomlKind::ArrayOfTables) return fail(error(quoted(array) + " is not an array of tables"));
  if (index >= find_toml_node(values_, array)->as_array()->size()) {
    return fail(error(fmt::format("{} has no entry {}", quoted(array), index)));
  }
  if (!valid_entry(entry)) return fail(error(quoted(array) + ": text is not UTF-8"));

  toml::table expected = values_;
  toml::array& entries = *find_toml_node(expected, array)->as_array();
  entries.replace(entries.cbegin() + static_cast<std::ptrdiff_t>(index), entry_table(entry));

  Draft d{text_, layout_};
  // Sub-sections such as `[a.b]` below `[[a]]` belong to the entry, and the new entry has only
  // plain keys, so they are removed first. Each removal shifts the section indexes, which is why
  // the entry is looked up afresh every round.
  for (;;) {
    const std::size_t section = d.layout.array_entry_section(array, index);
    if (section == toml_npos) return fail(error("unsupported TOML layout"));
    const std::size_t sub = d.layout.entry_sub_section(section);
    if (sub == toml_npos) break;
    const std::size_t first = d.layout.attached_start(d.layout.sections[sub].header);
    if (!remove_statements(d, first, d.layout.content_stop(sub))) return fail(error("unsupported TOML layout"));
  }
  const std::size_t section = d.layout.array_entry_section(array, index);
  const std::size_t header = d.layout.sections[section].header;
  const std::size_t last = d.layout.last_key_value(section);
  // The range runs from behind the header line to the last key, so the header and its comment
  // stay, while comments between the old keys go with them.
  const std::size_t begin = d.statements()[header].end;
  const std::size_t end = last != toml_npos ? d.statements()[last].end : begin;
  d.text.erase(begin, end - begin);
  insert_lines(d, begin, entry_lines(entry, d.newline()));
  return commit(std::move(d.text), std::move(expected), array);
}

core::Status TomlDocument::copy_item(const TomlDocument& source, const TomlPath& path) {
  if (path.empty()) return fail(error("the root table cannot be copied"));
  if (kind(path) != TomlKind::Absent) return fail(error(quoted(path) + " already exists"));
  const TomlPath parent = parent_of(path);
  if (auto ok = require_table_path(parent); !ok) return ok;
  // Checked in the source as well, so that the path there runs through ordinary tables and not
  // into an inline table or an array.
  for (std::size_t length = 1; length <= parent.size(); ++length) {
    if (source.kind(prefix_of(parent, length)) != TomlKind::Table) {
      return fail(error(quoted(prefix_of(parent, length)) + " is not a table in the source"));
    }
  }
  const toml::node* item = find_toml_node(source.values_, path);
  if (item == nullptr) return fail(error(quoted(path) + " is missing in the source"));

  toml::table expected = values_;
  ensure_toml_table(expected, parent)->insert_or_assign(path.back(), *item);

  const TomlLayout& from = source.layout_;
  const std::string_view from_text = source.text_;
  Draft d{text_, layout_};
  // Held as a copy because every rescan replaces the draft's layout; all copied pieces thus use
  // the same line break.
  const std::string nl = d.newline();
  const auto unsupported = [&] { return fail(error(quoted(path) + " cannot be copied into this document")); };

  // Key-value lines that make the item inside the section of a parent.
  for (const TomlSection& section : from.sections) {
    // Sections at or below the item are copied whole by the second loop, so taking their lines
    // here would write them twice.
    if (toml_path_starts_with(section.path, path)) continue;
    std::string lines;
    for (std::size_t i = section.first; i < section.last; ++i) {
      const TomlStatement& s = from.statements[i];
      if (s.kind != Line::KeyValue || !toml_path_starts_with(from.full_path(s), path)) continue;
      lines += copied_text(from_text, from.statements[from.attached_start(i)].begin, s.end, nl);
    }
    if (lines.empty()) continue;
    const bool placed = insert_in_table(d, section.path, [&](const TomlPath& prefix) -> std::optional<std::string> {
      // The lines keep the keys as the source wrote them below its section, so they fit only where
      // no prefix is needed. If the source has `b.c = 1` under `[a]` but this document makes a by
      // a root line `a.x = 1`, the copy is refused.
      if (!prefix.empty()) return std::nullopt;
      return lines;
    });
    // The next insertion relies on offsets that include this one.
    if (!placed || !d.rescan()) return unsupported();
  }

  // The item's own sections and those below it, headers written afresh.
  for (std::size_t s = 1; s < from.sections.size(); ++s) {
    const TomlSection& section = from.sections[s];
    if (!toml_path_starts_with(section.path, path)) continue;
    const TomlStatement& header = from.statements[section.header];
    const std::size_t last = from.last_key_value(s);
    std::string block = header_line(section.path, section.array);
    block += header_trailer(from_text, header);
    block += nl;
    // The body ends at the last key, so comments after it are not copied.
    if (last != toml_npos) block += copied_text(from_text, header.end, from.statements[last].end, nl);
    // Going behind the group each time keeps the entries of a copied array of tables in the order
    // of the source.
    insert_section(d, position_after_group(d, section.path), block);
    if (!d.rescan()) return unsupported();
  }
  return commit(std::move(d.text), std::move(expected), path);
}

// The one way in which an edit reaches the document's members. `expected` is what the new text
// must read as, and `prune_from` names the deepest table that may have vanished together with its
// last line.
core::Status TomlDocument::commit(std::string text, toml::table expected, const TomlPath& edited,
                                  std::optional<TomlPath> prune_from) {
  const auto refused = [&] { return fail(error("edit of " + quoted(edited) + " does not read back as intended")); };
  auto layout = scan_toml_layout(text);
  if (!layout) return refused();
  // Pruning needs the layout of the new text to see which tables still stand, and it must come
  // before the comparison, which would otherwise look for the vanished ones.
  if (prune_from) prune_vanished_tables(expected, *layout, *prune_from);
  auto values = read_back(text, expected);
  if (!values) return refused();
  // The members change only after the checks have passed, and all three together, so a refused
  // edit leaves text, layout and values in agreement.
  text_ = std::move(text);
  layout_ = std::move(*layout);
  values_ = std::move(*values);
  return {};
}

}  // namespace vorn::connectors::formats
